# Cross-build for Windows x86 with clang and the mingw-w64 SDK.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MVB_MINGW_TRIPLE i686-w64-mingw32)
set(MVB_WINE_ARCH x86)
set(MVB_MINGW_COMPILER clang)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
