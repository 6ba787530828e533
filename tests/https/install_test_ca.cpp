// Adds a DER certificate to the current user's Root store, so that WinHTTP in this Wine prefix
// trusts the local HTTPS test server. Wine reads only the host's fixed CA bundle paths and this
// store; the store is per prefix, so the host's trust is never touched.
//
//   install_test_ca <ca.der>     exit 0 when the certificate is in the store

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: install_test_ca <ca.der>\n", stderr);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<char> der((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
  if (der.empty()) {
    std::fputs("install_test_ca: cannot read the certificate\n", stderr);
    return 1;
  }
  const std::unique_ptr<void, StoreCloser> store(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root"));
  if (!store) {
    std::fprintf(stderr, "install_test_ca: CertOpenStore failed (%lu)\n", GetLastError());
    return 1;
  }
  const BOOL added = CertAddEncodedCertificateToStore(store.get(),
                                                      X509_ASN_ENCODING,
                                                      reinterpret_cast<const BYTE*>(der.data()),
                                                      static_cast<DWORD>(der.size()),
                                                      CERT_STORE_ADD_REPLACE_EXISTING,
                                                      nullptr);
  if (!added) {
    std::fprintf(
        stderr, "install_test_ca: CertAddEncodedCertificateToStore failed (%lu)\n", GetLastError());
    return 1;
  }
  return 0;
}
