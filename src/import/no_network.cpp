// CFITSIO is linked statically, and its network drivers are left without
// libcurl: the shared CFITSIO brings libcurl with TLS, Kerberos and LDAP, 37
// libraries that took about 6 ms to load at every start of qvix-import, and
// an import only ever opens a local file or a memory copy of one (through
// fits_open_diskfile and fits_open_memfile, which never reach these drivers).
// Should a driver be reached anyway, it fails as libcurl does when it cannot
// start, and nothing goes to the network.
extern "C" {

using CurlCode = int;
constexpr CurlCode curlFailedInit = 2;  // CURLE_FAILED_INIT

CurlCode curl_global_init(long) { return curlFailedInit; }
void curl_global_cleanup() {}
void* curl_easy_init() { return nullptr; }
CurlCode curl_easy_setopt(void*, int, ...) { return curlFailedInit; }
CurlCode curl_easy_perform(void*) { return curlFailedInit; }
void curl_easy_cleanup(void*) {}

}  // extern "C"
