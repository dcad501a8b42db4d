// The plugin's loader: what the host process runs when it loads the plugin.
#pragma once

// Runs the five hook initialisers in order, on the calling thread. The host calls it once per process, after
// its own classes exist; running it again installs nothing twice.
void TLPluginLoad();
