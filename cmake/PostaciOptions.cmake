# Warnings, sanitizers and the functions that declare the project's libraries and programs.
# Every library, program, test and benchmark of the project links postaci::warnings; CI
# turns POSTACI_WERROR on so that a new warning fails the build.
option(POSTACI_WERROR "Treat compiler warnings as errors" OFF)
add_library(postaci_warnings INTERFACE)
add_library(postaci::warnings ALIAS postaci_warnings)
target_compile_options(postaci_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                       $<$<BOOL:${POSTACI_WERROR}>:-Werror>)

if(POSTACI_SANITIZE)
  add_compile_options(-fsanitize=${POSTACI_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${POSTACI_SANITIZE})
endif()

# postaci_library(NAME SOURCES ... LIBS ... [PLATFORM concern...]): a static library with
# its folder as public include dir and the alias postaci::<name without "postaci_">.
# PLATFORM names the platform concerns whose implementation this library carries.
function(postaci_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS;PRIVATE_LIBS;PLATFORM" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  string(REGEX REPLACE "^postaci_" "" short ${name})
  add_library(postaci::${short} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS} postaci::warnings)
  postaci_platform_sources(${name} ${L_PLATFORM})
endfunction()

# postaci_executable(NAME SOURCES ... LIBS ...): a program of the project.
function(postaci_executable name)
  cmake_parse_arguments(E "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${E_SOURCES})
  target_link_libraries(${name} PRIVATE ${E_LIBS} postaci::warnings)
endfunction()
