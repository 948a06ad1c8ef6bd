// The Authenticode signature of a file, as Windows judges it (WinVerifyTrust
// with the generic verify action, no user interface): signed, unsigned or
// invalid, and the signer's name when there is a signature to read it from.
#pragma once

#include <string>

#include "Report.h"
#include "common/Platform.h"

namespace mvbcheck {

struct SignatureState {
    HRESULT trust = E_FAIL;  // S_OK, TRUST_E_NOSIGNATURE, TRUST_E_BAD_DIGEST, CERT_E_...
    std::wstring signer;     // empty when it cannot be read
};

SignatureState ReadSignature(const std::wstring& path);

// One NOTE line with the signature state of the file at `path`.
void NoteSignature(Report& report, const std::wstring& path);

}  // namespace mvbcheck
