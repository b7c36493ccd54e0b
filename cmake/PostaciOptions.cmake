# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra)
if(POSTACI_SANITIZE)
  add_compile_options(-fsanitize=${POSTACI_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${POSTACI_SANITIZE})
endif()

# Library targets: postaci_library(NAME SOURCES ... LIBS ...) with the folder as public include dir.
function(postaci_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()
