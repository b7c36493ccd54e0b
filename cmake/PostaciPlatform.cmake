# The platform seam: every call into the operating system lives in platform/<name>/, one
# file per concern (Ps<Concern><Name>.cpp), and CMake picks the folder of the target
# platform. The interfaces are declared in the layer that uses them.
if(WIN32)
  set(POSTACI_PLATFORM windows)
  set(POSTACI_PLATFORM_SUFFIX Windows)
  # The system libraries a concern's file calls into.
  set(POSTACI_PLATFORM_LIBS_Sockets ws2_32)
  set(POSTACI_PLATFORM_LIBS_Terminal shell32)
  set(POSTACI_PLATFORM_LIBS_Idna normaliz)
  set(POSTACI_PLATFORM_LIBS_CredentialStore advapi32)
else()
  set(POSTACI_PLATFORM posix)
  set(POSTACI_PLATFORM_SUFFIX Posix)
  set(POSTACI_PLATFORM_LIBS_Idna idn2)
  # The Secret Service client behind PsCredentialStorePosix.cpp.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  set(POSTACI_PLATFORM_LIBS_CredentialStore PkgConfig::LIBSECRET)
endif()
set(POSTACI_PLATFORM_DIR ${PROJECT_SOURCE_DIR}/platform/${POSTACI_PLATFORM})

# The TLS library behind PsTls<Name>.cpp: Schannel on Windows, OpenSSL 3 elsewhere.
if(WIN32)
  set(POSTACI_TLS_LIBS secur32 crypt32)
else()
  find_package(OpenSSL 3 REQUIRED)
  set(POSTACI_TLS_LIBS OpenSSL::SSL)
endif()

# postaci_platform_sources(TARGET concern...): adds this platform's file of each concern
# (Sockets, FileStream, CodePage, ThreadLocale, TimeZone, PlatformFiles, Terminal, Tls,
# CredentialStore, SecretMemory, PasswordCommand) to TARGET.
function(postaci_platform_sources target)
  foreach(concern ${ARGN})
    set(file ${POSTACI_PLATFORM_DIR}/Ps${concern}${POSTACI_PLATFORM_SUFFIX}.cpp)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "No ${concern} implementation for ${POSTACI_PLATFORM}: ${file}")
    endif()
    target_sources(${target} PRIVATE ${file})
    if(POSTACI_PLATFORM_LIBS_${concern})
      target_link_libraries(${target} PUBLIC ${POSTACI_PLATFORM_LIBS_${concern}})
    endif()
  endforeach()
endfunction()
