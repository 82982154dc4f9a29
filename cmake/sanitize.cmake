# BRENVIK_SANITIZE=ON builds every target (the program, the modules, the tests) with
# AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer. Undefined behaviour stops the
# program like a memory error instead of printing a line and going on.
option(BRENVIK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# BRENVIK_FUZZ=ON (with clang, see scripts/fuzz) builds the libFuzzer targets of fuzz/: the
# modules get the fuzzer's coverage instrumentation and the same sanitizers.
option(BRENVIK_FUZZ "Build the libFuzzer targets of fuzz/ (clang only)" OFF)

set(BRENVIK_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
if(BRENVIK_SANITIZE)
  add_compile_options(${BRENVIK_SANITIZER_FLAGS})
  add_link_options(${BRENVIK_SANITIZER_FLAGS})
endif()
if(BRENVIK_FUZZ)
  # libstdc++ 12 offers std::expected only to a compiler that announces C++20 concepts in full;
  # clang 16 implements what it needs (constrained special members) but announces less.
  add_compile_options(${BRENVIK_SANITIZER_FLAGS} -fsanitize=fuzzer-no-link
                      -U__cpp_concepts -D__cpp_concepts=202002L)
  add_link_options(${BRENVIK_SANITIZER_FLAGS})
endif()
