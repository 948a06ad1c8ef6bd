// Prints what WinVerifyTrust answers for each file, through mvbcheck's own
// signature reader: "<HRESULT> <file> signer "<name>"" a line.
//   mvb_verify_trust <file>...
#include <cstdio>

#include "Signature.h"

int wmain(int argc, wchar_t** argv)
{
    for (int i = 1; i < argc; ++i) {
        const mvbcheck::SignatureState state = mvbcheck::ReadSignature(argv[i]);
        std::wprintf(L"0x%08lX %ls signer \"%ls\"\n", static_cast<unsigned long>(state.trust), argv[i],
                     state.signer.c_str());
    }
    return argc > 1 ? 0 : 2;
}
