#!/usr/bin/env python3
"""Writes the new-message tone as 16-bit mono WAV on stdout: two soft sine notes with a quick
decay. The committed web/public/sounds/new-message.mp3 was made with:
    python3 scripts/make-tone.py > /tmp/tone.wav && lame --quiet -m m -b 48 /tmp/tone.wav web/public/sounds/new-message.mp3
"""
import math
import struct
import sys

RATE = 22050


def note(freq: float, seconds: float, gain: float) -> list[float]:
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        attack = min(1.0, t / 0.008)
        decay = math.exp(-t * 9.0)
        # A little of the octave makes it read as a chime rather than a beep.
        s = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
        out.append(gain * attack * decay * s / 1.25)
    return out


samples = note(880.0, 0.16, 0.55) + note(1318.5, 0.32, 0.5)
pcm = b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples)
header = b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVE"
header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
header += b"data" + struct.pack("<I", len(pcm))
sys.stdout.buffer.write(header + pcm)
