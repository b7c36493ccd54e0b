// Where the window keeps its settings. A settings file beside the program that exists is
// used, as it always was (portable use: the program and its settings in one folder). An
// installed program's folder is not writable, so otherwise the file is "postaci.ini" in
// the user's settings folder, which the first save creates.
#pragma once

#include <string>

class TPlatformFiles;

// The settings file to read and write now.
std::string ChooseSettingsFile(TPlatformFiles& files);

// Creates the folders on the way to settingsFile that are missing. A folder that cannot be
// made is left to the write of the file, which then reports the failure.
void CreateSettingsFolders(TPlatformFiles& files, const std::string& settingsFile);
