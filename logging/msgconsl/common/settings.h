// The settings of the log viewers in one section of the user's defaults file
// "zblux.def": one key per setting with up to four decimal values, read at the
// start and written at the end.
#pragma once

// One key and where its values go (count values, each a long).
struct SettingKey {
    const char* name;
    int count;
    long* values[4];
};

// The user's defaults file: the home directory with "zblux.def"; false
// (traced as 4310 "HOME Directory not set") when there is no home directory.
bool settingsFilePath(char* path, int size, const char* module, const char* function);

// Reads every key of section (path "<section>,<key>", decimal values): 0 when
// all were read; 12 when the file or a key is missing (nothing traced); 4 after
// a traced failure (plug-in message 4310 with the failing call and reason).
int readSectionSettings(const char* section, const SettingKey* keys, int n, const char* module, const char* function);
// Replaces section in the file (made when missing) with the keys, flags and
// order written "%1.1d" and other values "%lu" (intervalKey names the one key
// written so): 0, or 4 after a traced failure (plug-in message 4311).
int writeSectionSettings(const char* section, const SettingKey* keys, int n, const char* intervalKey,
                         const char* module, const char* function);
