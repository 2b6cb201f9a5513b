#!/usr/bin/env python3
"""From hand-over to "heard": the real player process (tikalon-player), told
over its protocol to play a melody, made ready first as the clock does 10 s
ahead of an alarm, or cold; the time from the "play" line to its "heard"
line, median of RUNS, for a WAV, MP3, WMA and MIDI file made by sox and
ffmpeg, and a WAV of digital silence, which must never be heard.
Run under a sound server (tests/e2e/env.sh run bench/heard_delay.py PLAYER).
Usage: heard_delay.py PLAYER [RUNS]"""
import base64
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time


def encode(path):
    return base64.b64encode(path.encode("utf-16-le")).decode()


def answer(process, word, bound):
    """The time at which the player says WORD, or None within BOUND s."""
    end = time.monotonic() + bound
    while time.monotonic() < end:
        ready, _, _ = select.select([process.stdout], [], [], end - time.monotonic())
        if not ready:
            break
        line = process.stdout.readline().decode()
        if not line:
            break
        if line.split(" ")[0].strip() == word:
            return time.monotonic()
    return None


def once(player, path, prepared):
    process = subprocess.Popen([player, "--quiet"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    try:
        answer(process, "ready", 10)
        if prepared:
            process.stdin.write(f"prepare {encode(path)}\n".encode())
            process.stdin.flush()
            answer(process, "prepared", 10)
        handed = time.monotonic()
        process.stdin.write(f"play {encode(path)} 0\n".encode())
        process.stdin.flush()
        heard = answer(process, "heard", 5)
        return None if heard is None else (heard - handed) * 1000
    finally:
        process.stdin.close()
        process.kill()
        process.wait()


def main():
    player = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "a.wav")
        subprocess.run(["sox", "-q", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "2", "sine", "440",
                        "vol", "-6dB"], check=True)
        files = {"WAV": wav}
        for name, codec in (("MP3", ["-c:a", "libmp3lame"]), ("WMA", ["-c:a", "wmav2"])):
            files[name] = os.path.join(folder, "a." + name.lower())
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav] + codec + [files[name]], check=True)
        midi = os.path.join(folder, "a.mid")
        track = bytes.fromhex("00ff510307a120" "00c000" "00904564" "8740804540" "00ff2f00")
        with open(midi, "wb") as out:
            out.write(bytes.fromhex("4d546864000000060000000101e04d54726b") + len(track).to_bytes(4, "big") + track)
        files["MIDI"] = midi
        silence = os.path.join(folder, "silence.wav")
        subprocess.run(["sox", "-q", "-n", "-r", "44100", "-c", "1", "-b", "16", silence, "trim", "0", "3"],
                       check=True)
        files["WAV of silence"] = silence
        for name, path in files.items():
            for prepared in (True, False):
                times = [once(player, path, prepared) for _ in range(runs)]
                heard = [t for t in times if t is not None]
                how = "made ready" if prepared else "cold"
                if heard:
                    print(f"{name:15} {how:10} heard {statistics.median(heard):6.1f} ms (median of {len(heard)}, "
                          f"{min(heard):.1f}-{max(heard):.1f}), unheard {len(times) - len(heard)}")
                else:
                    print(f"{name:15} {how:10} never heard in {len(times)} runs")


if __name__ == "__main__":
    main()
