#include "core/release_urls.h"

// Only these three definitions may live in this file: a test program replaces the whole
// object with its local twin, which works only while nothing else is defined here.
namespace mml {

const char kVendorDomain[] = QUORLIN_VENDOR_DOMAIN;
const char kManifestUrl[] = QUORLIN_MANIFEST_URL;
const char kDownloadPageUrl[] = QUORLIN_DOWNLOAD_PAGE_URL;

}  // namespace mml
