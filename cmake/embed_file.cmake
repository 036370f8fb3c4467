# Turns a file into a C++ source that returns its bytes, so that the program carries the file
# without reading it at run time. Run as a script:
#   cmake -DINPUT=<file> -DOUTPUT=<generated .cpp> -DHEADER=<header declaring the function>
#         -DNAMESPACE=<namespace> -DFUNCTION=<name> [-DMARKER=<text>] -P embed_file.cmake
# The generated function is `std::string_view FUNCTION()`. One final line break of the file is
# left out, so that an editor's habit of ending files with one never reaches the output. With
# MARKER, the file must hold that text exactly once (the build fails otherwise).
foreach(var INPUT OUTPUT HEADER NAMESPACE FUNCTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_file.cmake: ${var} is not set")
  endif()
endforeach()

if(DEFINED MARKER)
  file(READ "${INPUT}" text)
  string(FIND "${text}" "${MARKER}" first)
  string(FIND "${text}" "${MARKER}" last REVERSE)
  if(first EQUAL -1)
    message(FATAL_ERROR "${INPUT} does not hold the insertion point ${MARKER}")
  elseif(NOT first EQUAL last)
    message(FATAL_ERROR "${INPUT} holds the insertion point ${MARKER} more than once")
  endif()
endif()

file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "(0d)?0a$" "" hex "${hex}")
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# 32 bytes to a line, each written as 0xNN.
set(bytes "")
set(pos 0)
while(pos LESS hex_length)
  string(SUBSTRING "${hex}" ${pos} 64 line)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," line "${line}")
  string(APPEND bytes "  ${line}\n")
  math(EXPR pos "${pos} + 64")
endwhile()
get_filename_component(input_name "${INPUT}" NAME)

# An empty file still needs one element: the array holds a spare zero that the view leaves out.
set(content "// Generated from ${input_name} by embed_file.cmake at build time: edit ${input_name} instead.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {

constexpr unsigned char kEmbeddedBytes[] = {
${bytes}  0x00};

}  // namespace

std::string_view ${FUNCTION}() {
  return {reinterpret_cast<const char*>(kEmbeddedBytes), ${byte_count}};
}

}  // namespace ${NAMESPACE}
")
file(WRITE "${OUTPUT}" "${content}")
