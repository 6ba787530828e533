#pragma once
// The vendor's release service: its domain, the release-manifest URL and the download page
// URL. They are fixed when the program is built (CMake cache variables QUORLIN_VENDOR_DOMAIN,
// QUORLIN_MANIFEST_URL and QUORLIN_DOWNLOAD_PAGE_URL), so that a packager can point a build at
// a staging service. The definitions live in core/release_urls.cpp, built twice: into
// mml_release_urls with the product values (linked by mml_core) and into
// mml_release_urls_local with the values of the local test server (tests/https); a test
// program that links the local object library gets its values in place of the product's.

namespace mml {

// A lower-case DNS name; download addresses must lie on it or on a subdomain of it.
extern const char kVendorDomain[];
// https://<domain>/api/products/Quorlin/download-manifest
extern const char kManifestUrl[];
// https://<domain>/product/Quorlin/download
extern const char kDownloadPageUrl[];

}  // namespace mml
