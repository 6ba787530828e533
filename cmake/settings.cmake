# Project-wide compile settings, carried by the INTERFACE target quorlin_settings.
add_library(quorlin_settings INTERFACE)
target_compile_features(quorlin_settings INTERFACE cxx_std_20)
target_include_directories(quorlin_settings INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(quorlin_settings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor>)
if(QUORLIN_WERROR)
  target_compile_options(quorlin_settings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()

if(WIN32)
  target_compile_definitions(quorlin_settings INTERFACE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()

if(QUORLIN_SANITIZE)
  if(WIN32)
    message(FATAL_ERROR "QUORLIN_SANITIZE is for the native build")
  endif()
  target_compile_options(quorlin_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(quorlin_settings INTERFACE -fsanitize=address,undefined)
endif()
