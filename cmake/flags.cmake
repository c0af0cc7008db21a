# Compiler and linker flags of every target: warnings, the sanitizers, the
# hardening of the programs and build paths kept out of what is built.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

set(TESSARET_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow)
if(TESSARET_WERROR)
  list(APPEND TESSARET_WARNING_FLAGS -Werror)
endif()
add_compile_options(${TESSARET_WARNING_FLAGS})

if(TESSARET_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # Static programs that need no library beside them; address space layout
  # randomisation (with 64-bit entropy) and a non-executable stack and heap,
  # asked for by name rather than left to the linker's defaults.
  add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--dynamicbase -Wl,--nxcompat
                   -Wl,--high-entropy-va)
elseif(TESSARET_HARDEN AND NOT TESSARET_SANITIZE AND NOT TESSARET_FUZZ)
  # The sanitizers bring checks of their own and do not mix with these.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  add_compile_options(-fstack-protector-strong)
  # A stack grown a page at a time, so that it cannot jump a guard page, and
  # control-flow protection (indirect branches land on marked targets only),
  # where the compiler has them.
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "TESSARET_HAVE${flag}" have)
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  # Fortified calls need an optimised build; level 3 where compiler and C
  # library have it. A level set by the compiler or the flags goes first.
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
  check_cxx_source_compiles([[
#include <cstdio>
#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
#error fortify level 3 not available
#endif
int main() { return 0; }
]] TESSARET_FORTIFY_3)
  unset(CMAKE_REQUIRED_FLAGS)
  if(TESSARET_FORTIFY_3)
    set(fortify_level 3)
  else()
    set(fortify_level 2)
  endif()
  set(optimised $<NOT:$<CONFIG:Debug>>)
  add_compile_options($<${optimised}:-U_FORTIFY_SOURCE>
                      $<${optimised}:-D_FORTIFY_SOURCE=${fortify_level}>)
endif()

# Where the sources and the build tree lie does not reach the programs (file
# names in debug information and macros), so that two builds in different
# directories give the same bytes. The build tree lies inside the sources
# as a rule: its map comes last, which is the one that wins.
check_cxx_compiler_flag(-ffile-prefix-map=a=b TESSARET_HAVE_PREFIX_MAP)
if(TESSARET_HAVE_PREFIX_MAP)
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
                      -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()
