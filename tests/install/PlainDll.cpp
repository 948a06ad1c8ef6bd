// A DLL that is not a COM server: what mvbcheck must tell apart from
// orvmvb.dll when some other DLL sits at the registered path.
extern "C" __declspec(dllexport) int PlainDllAnswer()
{
    return 42;
}
