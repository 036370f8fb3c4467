// platform layer: posix
