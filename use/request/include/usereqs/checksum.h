// The 12-character checksum of a message text, the value of the checksum
// trailer of a FIN message. It takes no key and only detects damage.
#pragma once

// The data descriptor laid out as the block part of the RERID Avod pipe record:
// int16 maximum length (not used), int16 (not used), int16 block length (text
// length + 4), int16 (not used), then the text, normally EBCDIC.
// Writes exactly 12 upper-case hexadecimal characters in EBCDIC into output
// (no terminator); a block length below 4 counts as an empty text. 0.
int fjkcsum(const void* descriptor, char* output);
