// platform layer: windows
