# Cross-build for Windows ARM64 with Debian's clang and lld, over the
# architecture-neutral mingw-w64 headers. The SDK has no ARM64 libraries: no C
# runtime, no libuuid or libstrmiids, no import libraries. So the DLL links
# without start-up code (as every architecture's does), the interface IDs are
# defined by the project (src/common/InterfaceIdDefinitions.c), and the
# import libraries are made from the lists in cmake/arm64-imports
# (MvbArm64Imports.cmake). No C++ runtime exists for this target either: the
# tests are a C program of their own (tests/arm64), run under ARM64 Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MVB_MINGW_TRIPLE aarch64-w64-mingw32)
set(MVB_WINE_ARCH arm64)
set(MVB_ARM64 ON)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${MVB_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${MVB_MINGW_TRIPLE})
# Nothing to link a test program against while CMake checks the compilers.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The product's C++ uses only header-only parts of the standard library
# (<atomic>, <memory>, <utility>, <new>): those of GCC's mingw-w64 libstdc++,
# whose configuration is the same on every Windows target.
execute_process(COMMAND x86_64-w64-mingw32-gcc-posix -print-libgcc-file-name
  OUTPUT_VARIABLE _mvb_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _mvb_status)
if(NOT _mvb_status EQUAL 0 OR NOT EXISTS "${_mvb_libgcc}")
  message(FATAL_ERROR "x86_64-w64-mingw32-gcc-posix is needed for its C++ headers (package g++-mingw-w64)")
endif()
get_filename_component(_mvb_gcc_dir "${_mvb_libgcc}" DIRECTORY)
set(_mvb_cxx_include "${_mvb_gcc_dir}/include/c++")
set(_mvb_sdk_include /usr/share/mingw-w64/include)
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -idirafter ${_mvb_sdk_include}")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -nostdlibinc -isystem ${_mvb_cxx_include} -isystem ${_mvb_cxx_include}/x86_64-w64-mingw32 -idirafter ${_mvb_sdk_include}")
set(_mvb_link "-fuse-ld=lld -nostdlib -nostartfiles -Qunused-arguments")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_mvb_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_mvb_link}")

set(CMAKE_RC_COMPILER llvm-windres-14)
set(CMAKE_RC_FLAGS_INIT "--target=${MVB_MINGW_TRIPLE} -I ${_mvb_sdk_include}")
set(MVB_DLLTOOL llvm-dlltool-14)
set(MVB_READOBJ llvm-readobj-14)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/arm64-wine-run.sh")
if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()
if(NOT CMAKE_LIBRARY_OUTPUT_DIRECTORY)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()
# CMake's default Windows libraries (user32, gdi32, uuid, ...) have no ARM64
# import libraries here: each target names what it links.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "")
