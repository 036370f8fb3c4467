// platform layer: long_path
