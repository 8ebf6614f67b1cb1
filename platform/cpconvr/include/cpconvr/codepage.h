// Conversion of byte buffers between the ASCII-side code page and an EBCDIC code
// page. Code pages are decimal texts ("037", "850", "65001"); a page is supported
// when iconv knows it. The two page queries cache their first answer for the
// process; make the first call from one thread.
#pragma once

// Results of qrxCnvt_DataBuffer.
enum : int {
    QRX_CNVT_OK = 0,
    QRX_CNVT_FAILED = 8,
    QRX_CNVT_NO_MEMORY = 12,
    QRX_CNVT_NO_CODEPAGE = 100,
};

extern "C" {

// The ASCII-side code page. The locale is the system's default locale (LANG of
// /etc/default/locale), or the user's (LC_ALL, LC_CTYPE, LANG) when
// QRX_CONV_LOCALE is "USER" in any case. Its OEM page is tried first (437 for US
// English and the C locale, 850 for most other Western locales), its ANSI page (the
// page of the locale's character set, 1252 when it has none) first when
// QRX_CONV_CP_TYPE is "ANSI" in any case; then the other kind. Null when neither is
// supported (nothing cached then).
char* qrxCnvt_GetASCIICodePage(void);

// The EBCDIC code page: QRX_CONV_EBCDIC when it is decimal digits only and a
// supported page, else "037" when supported, else null (not cached).
char* qrxCnvt_GetEBCDICCodePage(void);

// Converts length bytes of data as a whole (binary zeros included): direction 0
// from asciiPage to ebcdicPage, any other direction back. Bytes without a mapping
// in the source page become U+FFFD; characters without a mapping in the target
// page become the target page's '?'. The unassigned bytes of the pages 1250 to 1258
// (0x81 of 1252, ...) convert as the C1 controls of the same value, both ways, as
// on Windows.
// 0: *out is a new zero-terminated buffer (release with free) and *outLength the
// number of bytes converted. Length 0: 0 at once, out and outLength untouched.
// 100: a null code page. 12: out of memory. 8: a page that cannot be opened or a
// failed step; *outLength holds errno and *out is null.
int qrxCnvt_DataBuffer(const char* asciiPage, const char* ebcdicPage, const char* data,
                       unsigned long length, char** out, unsigned long* outLength, char direction);

}
