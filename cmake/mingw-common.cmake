# Shared by the mingw-w64 toolchain files, which set CMAKE_SYSTEM_PROCESSOR,
# MVB_MINGW_TRIPLE and MVB_WINE_ARCH first, and MVB_MINGW_COMPILER to clang for
# the clang builds (GCC otherwise). The posix thread model is for GoogleTest
# (std::mutex); the product DLL itself uses Win32 threads only.
set(CMAKE_SYSTEM_NAME Windows)
if(MVB_MINGW_COMPILER STREQUAL "clang")
  include("${CMAKE_CURRENT_LIST_DIR}/mingw-clang.cmake")
else()
  set(CMAKE_C_COMPILER ${MVB_MINGW_TRIPLE}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${MVB_MINGW_TRIPLE}-g++-posix)
endif()
set(CMAKE_RC_COMPILER ${MVB_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${MVB_MINGW_TRIPLE}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${MVB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
# Programs and DLLs land in one folder per build (build/windows-<arch>/bin), so
# a test program finds the DLL beside it and the DLL's path is known to scripts.
if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()
if(NOT CMAKE_LIBRARY_OUTPUT_DIRECTORY)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()
