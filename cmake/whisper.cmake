# whisper.cpp is built once per version and options into a cache outside the checkout
# (scripts/build-whisper.sh); WHISPER_PREFIX may point at such a build directly.
if(NOT WHISPER_PREFIX)
  execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-whisper.sh
    OUTPUT_VARIABLE _whisper_out
    RESULT_VARIABLE _whisper_rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _whisper_rc EQUAL 0)
    message(FATAL_ERROR "building whisper.cpp failed")
  endif()
  string(REGEX REPLACE ".*\n" "" WHISPER_PREFIX "${_whisper_out}")
endif()
message(STATUS "whisper.cpp from ${WHISPER_PREFIX}")
list(PREPEND CMAKE_PREFIX_PATH ${WHISPER_PREFIX})
find_package(whisper CONFIG REQUIRED)
