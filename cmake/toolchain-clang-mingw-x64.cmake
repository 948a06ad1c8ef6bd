# Cross-build for Windows x64 with clang and the mingw-w64 SDK.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MVB_MINGW_TRIPLE x86_64-w64-mingw32)
set(MVB_WINE_ARCH x64)
set(MVB_MINGW_COMPILER clang)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
