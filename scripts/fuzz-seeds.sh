#!/usr/bin/env bash
# Writes the fuzz targets' seed corpus into <folder>/<target>/: short audio files of every
# accepted container and codec (sox and ffmpeg), and typical texts for the text targets.
set -euo pipefail
out=${1:?usage: fuzz-seeds.sh <folder>}
rm -rf "$out"
mkdir -p "$out"/{audio_decode,command_args,settings_toml,snippet_aliases,postprocess,shortcut_text}

# Audio: a 0.2 s stereo tone, transcoded into every family.
a="$out/audio_decode"
tone="$out/tone.wav"
sox -n -r 22050 -c 2 -b 16 "$tone" synth 0.2 sine 440 vol 0.5
ff() { ffmpeg -nostdin -y -loglevel error -i "$tone" "$@"; }
ff -c:a pcm_s16le "$a/s16.wav"
ff -ac 1 -ar 8000 -c:a pcm_u8 "$a/u8.wav"
ff -ac 1 -c:a pcm_f32le "$a/f32.wav"
ff -ac 1 -ar 8000 -c:a pcm_alaw "$a/alaw.wav"
ff -ac 1 -ar 8000 -c:a adpcm_ima_wav "$a/ima.wav"
ff -ac 1 -ar 8000 -c:a adpcm_ms "$a/msadpcm.wav"
ff -ac 1 -c:a pcm_s16be "$a/be.aiff"
ff -ac 1 -c:a pcm_s16le "$a/pcm.caf"
ff -c:a aac -b:a 32k "$a/aac.m4a"
ff -ac 1 -c:a alac "$a/alac.m4a"
ff -ac 1 -c:a flac "$a/flac.mkv"
ff -c:a libvorbis -q:a 0 "$a/vorbis.webm"
ff -c:a libvorbis -q:a 0 "$a/vorbis.ogg"
ff -ac 1 -c:a flac "$a/flac.ogg"
ff -c:a libmp3lame -b:a 32k "$a/tone.mp3"
ff -c:a mp2 -b:a 64k -f mp2 "$a/tone.mp2"
ff -ac 1 -c:a flac "$a/tone.flac"
ff -c:a libopus "$a/opus.ogg"
rm -f "$tone"

put() { printf '%s' "$2" > "$1"; }

c="$out/command_args"
put "$c/settings" $'\x00{"settings":{"hotkey":"ctrl+shift+space","hotkeyMode":"ptt","language":"fr","vocabularyProfile":"tech","microphoneId":"default","insertionMode":"direct","sttBackend":"whisper_local","whisperModelProfile":"small","autostart":false,"muteSystemAudioDuringRecording":false,"maxRecordingSecs":60,"clipboardRestoreMs":500,"appLanguage":"fr","overlayVisibility":"always"}}'
put "$c/transforms" $'\x01{"transforms":{"removeFiller":true,"autoPunctuation":true,"capitalizeSentences":false,"fixSpelling":true,"formatNumbers":true}}'
put "$c/snippet" $'\x02{"snippet":{"id":"s1","cue":"signature","aliases":["ma signature","sig"],"content":"Cordialement,\\nAnne","createdAt":"2025-01-01T00:00:00Z"}}'
put "$c/snippet-array" $'\x02{"snippet":["s2","adresse",[],"12 rue de la Paix"]}'
put "$c/snippet-raw" $'\x82{"snippet":{"id":"s3","cue":"caf\x7f","aliases":["a\x7f"],"content":"x"}}'
put "$c/delete" $'\x03{"id":"s1"}'
put "$c/entry" $'\x04{"entry":{"id":"d1","phrase":"jey son","replacement":"JSON","caseSensitive":true}}'
put "$c/entry-raw" $'\x84{"entry":{"id":"d\x7f","phrase":"p","replacement":"r"}}'
put "$c/list" $'\x09{}'

t="$out/settings_toml"
put "$t/full" $'hotkey = "ctrl+alt+d"\nhotkeyMode = "toggle"\nlanguage = "auto"\nvocabularyProfile = "business"\nmicrophoneId = "0:USB"\ninsertionMode = "clipboard_only"\nsttBackend = "whisper_local"\nwhisperModelProfile = "medium"\nautostart = true\nmuteSystemAudioDuringRecording = true\nmaxRecordingSecs = 120\nclipboardRestoreMs = 800\nappLanguage = "en"\noverlayVisibility = "during_activity"\n'
put "$t/partial" $'language = "fr"\nmaxRecordingSecs = 9999999999\n[extra]\nx = 1\n'
put "$t/types" $'autostart = "yes"\nhotkey = 5\n'

s="$out/snippet_aliases"
put "$s/list" '["ma signature","sig"]'
put "$s/empty" '[]'
put "$s/mixed" '["a",1,null]'
put "$s/spaced" $' [ "\\u00e9t\\u00e9" ]\n'
put "$s/bom" $'\xef\xbb\xbf["a"]'

p="$out/postprocess"
put "$p/plain" $'\x1feuh alors je pense que le front end est pr\xc3\xaat point virgule merci'
put "$p/numbers" $'\x1fil y a vingt et un fichiers et trois cent quarante deux lignes'
put "$p/dictionary" $'\x7fle jey son est cass\xc3\xa9\x1fcass\xc3\xa9\x1fr\xc3\xa9par\xc3\xa9\x1fsignature\x1fCordialement'
put "$p/snippet" $'\xffins\xc3\xa9rer signature nouvelle ligne point\x1fx\x1fy\x1fsignature\x1fCordialement,\nAnne'
put "$p/unicode" $'\x1f\xc3\x89T\xc3\x89 \xf0\x9f\x98\x80 \xe2\x80\x8b\xc2\xa0fin.'

k="$out/shortcut_text"
for text in "cmdorctrl+shift+space" "Ctrl + Alt + D" "shift+alt" "super+F12" "control++a" "" " + " \
  "win+return" "command+option+esc" "altgr+é" "ctrl+shift+numpad5"; do
  printf '%s' "$text" > "$k/$(printf '%s' "$text" | sha1sum | cut -c1-8)"
done

touch "$out/.complete"
