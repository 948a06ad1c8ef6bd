#include "Signature.h"

#include <cstdio>

// clang-format off
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

namespace mvbcheck {
namespace {

// One WinVerifyTrust verification of a file; its state, which holds the
// signer's certificate chain, is closed at the end of its scope.
class TrustVerification {
public:
    explicit TrustVerification(const std::wstring& path)
    {
        file.cbStruct = sizeof(file);
        file.pcwszFilePath = path.c_str();
        data.cbStruct = sizeof(data);
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = WTD_REVOKE_NONE;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    }
    TrustVerification(const TrustVerification&) = delete;
    TrustVerification& operator=(const TrustVerification&) = delete;
    ~TrustVerification()
    {
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    }

    HRESULT Result() const { return result; }

    std::wstring SignerName() const
    {
        CRYPT_PROVIDER_DATA* provider =
            data.hWVTStateData == nullptr ? nullptr : WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer =
            provider == nullptr ? nullptr : WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
        if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr ||
            signer->pasCertChain[0].pCert == nullptr) {
            return L"";
        }
        wchar_t name[256] = {};
        CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
        return name;
    }

private:
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file{};
    WINTRUST_DATA data{};
    HRESULT result = E_FAIL;
};

std::wstring HresultText(HRESULT result)
{
    wchar_t text[16] = {};
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// What an invalid signature means, for the few answers a support engineer meets.
std::wstring Meaning(HRESULT trust)
{
    switch (trust) {
    case TRUST_E_BAD_DIGEST:
        return L"TRUST_E_BAD_DIGEST, the file was changed after it was signed";
    case CERT_E_UNTRUSTEDROOT:
        return L"CERT_E_UNTRUSTEDROOT, the signer's root certificate is not trusted here";
    case CERT_E_CHAINING:
        return L"CERT_E_CHAINING, the signer's certificate chain cannot be built";
    case CERT_E_EXPIRED:
        return L"CERT_E_EXPIRED, the signing certificate had expired and the signature has no timestamp";
    case TRUST_E_EXPLICIT_DISTRUST:
        return L"TRUST_E_EXPLICIT_DISTRUST, the signer's certificate is marked as not trusted";
    default:
        return L"WinVerifyTrust refused it";
    }
}

}  // namespace

SignatureState ReadSignature(const std::wstring& path)
{
    const TrustVerification verification(path);
    return SignatureState{verification.Result(), verification.SignerName()};
}

void NoteSignature(Report& report, const std::wstring& path)
{
    const SignatureState state = ReadSignature(path);
    const std::wstring signer = state.signer.empty() ? L"" : L" by \"" + state.signer + L"\"";
    if (state.trust == S_OK) {
        report.Note(L"signature: " + path + L" is signed" + signer + L", and Windows accepts the signature");
    } else if (state.trust == TRUST_E_NOSIGNATURE) {
        report.Note(L"signature: " + path +
                    L" is unsigned: a policy that admits signed modules only refuses it; "
                    L"install the signed package");
    } else {
        report.Note(L"signature: " + path + L" has an invalid signature" + signer + L" (" + HresultText(state.trust) +
                    L" " + Meaning(state.trust) + L"): install the package again");
    }
}

}  // namespace mvbcheck
