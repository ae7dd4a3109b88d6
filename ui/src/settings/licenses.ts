// The third-party components shipped with or used by the application, with their sources and licence families.

export interface ThirdPartyNotice {
  name: string;
  note?: string;
  source: string;
  license: string;
}

export const THIRD_PARTY_NOTICES: ThirdPartyNotice[] = [
  { name: "whisper.cpp", note: "with the ggml tensor library", source: "https://github.com/ggml-org/whisper.cpp", license: "MIT" },
  { name: "Whisper models", note: "ggml conversions of the speech models", source: "https://github.com/openai/whisper", license: "MIT" },
  { name: "SQLite", source: "https://sqlite.org", license: "Public domain" },
  { name: "JSON for Modern C++", source: "https://github.com/nlohmann/json", license: "MIT" },
  { name: "{fmt}", source: "https://github.com/fmtlib/fmt", license: "MIT" },
  { name: "toml++", source: "https://github.com/marzer/tomlplusplus", license: "MIT" },
  { name: "Asio", source: "https://think-async.com/Asio", license: "BSL-1.0" },
  { name: "ICU", source: "https://github.com/unicode-org/icu", license: "Unicode-3.0" },
  { name: "libcurl", source: "https://curl.se", license: "curl" },
  { name: "OpenSSL", source: "https://github.com/openssl/openssl", license: "Apache-2.0" },
  { name: "FFmpeg", note: "libavformat, libavcodec, libswresample", source: "https://ffmpeg.org", license: "LGPL-2.1-or-later" },
  { name: "Brotli", source: "https://github.com/google/brotli", license: "MIT" },
  { name: "libsodium", source: "https://github.com/jedisct1/libsodium", license: "ISC" },
  { name: "libuuid", note: "from util-linux", source: "https://github.com/util-linux/util-linux", license: "BSD-3-Clause" },
  { name: "PulseAudio client library", source: "https://gitlab.freedesktop.org/pulseaudio/pulseaudio", license: "LGPL-2.1-or-later" },
  { name: "GLib", note: "with GDBus", source: "https://gitlab.gnome.org/GNOME/glib", license: "LGPL-2.1-or-later" },
  { name: "GTK 3", source: "https://gitlab.gnome.org/GNOME/gtk", license: "LGPL-2.1-or-later" },
  { name: "WebKitGTK", source: "https://webkitgtk.org", license: "LGPL-2.1 / BSD-2-Clause" },
  { name: "Ayatana AppIndicator", source: "https://github.com/AyatanaIndicators/libayatana-appindicator", license: "LGPL-2.1 / LGPL-3.0" },
  { name: "X11, XTest and XKB libraries", source: "https://gitlab.freedesktop.org/xorg/lib", license: "MIT" },
  { name: "React", note: "react and react-dom", source: "https://github.com/facebook/react", license: "MIT" },
  { name: "React Router", source: "https://github.com/remix-run/react-router", license: "MIT" },
];
