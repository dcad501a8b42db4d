// The plugin's loader: what the host process runs when it loads the plugin.
#pragma once

#include <string>
#include <vector>

// Runs the five hook initialisers in order, on the calling thread. The host calls it once per process, after
// its own classes exist; running it again installs nothing twice.
void TLPluginLoad();

// What the loader replaced or added in this process's host, as "Class selector" in installation order;
// entries whose class or method the host lacks are not in it.
std::vector<std::string> TLPluginInstalledEntries();
