# The project's warning set, as one interface target that every target of the project (and of
# the benchmarks, which bench/run.sh configures as a project of their own) links.
add_library(quorvine_warnings INTERFACE)
target_compile_options(quorvine_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Werror=switch
  # g++ 12 reports moves of std::variant members (shared_ptr, string) as "maybe uninitialized",
  # std::string concatenations as overlapping copies and std::vector inserts as overflows at
  # -O2/-O3, all wrongly (GCC bugs 105562, 105329, 106199); the sanitizer build catches the
  # real faults these would point at. (clang, which builds the libFuzzer targets, has none of
  # these options.)
  "$<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized;-Wno-restrict;-Wno-stringop-overflow>"
  $<$<BOOL:${QUORVINE_WERROR}>:-Werror>)

# The library and the program also refuse implicit conversions that may change a value or its
# sign: binary readers turn file fields into sizes and offsets, where such a conversion is a
# fault waiting for a hostile file.
add_library(quorvine_conversion_warnings INTERFACE)
target_compile_options(quorvine_conversion_warnings INTERFACE -Wconversion -Wsign-conversion)
