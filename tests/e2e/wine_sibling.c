/* A sibling program of the tool chain for the end-to-end runs through wine,
 * built with mingw-w64. It reads what the chain's programs read, through the
 * Windows API, and reports it in C:\QVIX\report\: args.txt (each argument in
 * brackets), copies of F.txt and CCCC.TXT as read, xxxx.ppm (xxxx.bmp as
 * LoadImage decodes it) and, last, done. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int writeAll(const char* path, const void* bytes, DWORD size) {
    HANDLE out = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (out == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    BOOL ok = size == 0 || WriteFile(out, bytes, size, &written, NULL);
    CloseHandle(out);
    return ok && written == size;
}

/* Reads `from` whole and writes its bytes to `to`; nothing when it is missing. */
static void copyAsRead(const char* from, const char* to) {
    HANDLE in = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (in == INVALID_HANDLE_VALUE) return;
    DWORD size = GetFileSize(in, NULL), got = 0;
    char* bytes = malloc(size + 1);
    if (bytes && ReadFile(in, bytes, size, &got, NULL) && got == size) writeAll(to, bytes, size);
    free(bytes);
    CloseHandle(in);
}

/* The picture as the Windows bitmap loader gives it, as a binary PPM. */
static void reportBitmap(const char* from, const char* to) {
    HBITMAP bmp = (HBITMAP)LoadImageA(NULL, from, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    if (!bmp) return;
    BITMAP info;
    GetObjectA(bmp, sizeof info, &info);
    const int w = info.bmWidth, h = info.bmHeight;
    BITMAPINFO want;
    memset(&want, 0, sizeof want);
    want.bmiHeader.biSize = sizeof want.bmiHeader;
    want.bmiHeader.biWidth = w;
    want.bmiHeader.biHeight = -h; /* top row first */
    want.bmiHeader.biPlanes = 1;
    want.bmiHeader.biBitCount = 32;
    want.bmiHeader.biCompression = BI_RGB;
    unsigned char* bgrx = malloc((size_t)w * h * 4);
    unsigned char* ppm = malloc((size_t)w * h * 3 + 64);
    HDC dc = CreateCompatibleDC(NULL);
    if (bgrx && ppm && GetDIBits(dc, bmp, 0, (UINT)h, bgrx, &want, DIB_RGB_COLORS) == h) {
        int n = sprintf((char*)ppm, "P6\n%d %d\n255\n", w, h);
        for (size_t i = 0; i < (size_t)w * h; ++i) {
            ppm[n + 3 * i] = bgrx[4 * i + 2];
            ppm[n + 3 * i + 1] = bgrx[4 * i + 1];
            ppm[n + 3 * i + 2] = bgrx[4 * i];
        }
        writeAll(to, ppm, (DWORD)(n + (size_t)w * h * 3));
    }
    DeleteDC(dc);
    free(ppm);
    free(bgrx);
    DeleteObject(bmp);
}

int main(int argc, char** argv) {
    CreateDirectoryA("C:\\QVIX\\report", NULL);
    char args[4096] = "";
    for (int i = 1; i < argc; ++i) {
        size_t used = strlen(args);
        snprintf(args + used, sizeof args - used, "[%s]", argv[i]);
    }
    writeAll("C:\\QVIX\\report\\args.txt", args, (DWORD)strlen(args));
    copyAsRead("C:\\QVIX\\F.txt", "C:\\QVIX\\report\\F.txt");
    copyAsRead("C:\\QVIX\\CCCC.TXT", "C:\\QVIX\\report\\CCCC.TXT");
    reportBitmap("C:\\QVIX\\xxxx.bmp", "C:\\QVIX\\report\\xxxx.ppm");
    writeAll("C:\\QVIX\\report\\done", "", 0);
    return 0;
}
