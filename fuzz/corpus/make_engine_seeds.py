#!/usr/bin/env python3
"""Writes the engine reply fuzz target's seeds: the replies of a whole successful run
(the conversation of engine_reply_fuzz.cpp) and a few short variants."""
import os

ACK = 0x06


def summed(bytes_):
    return bytes_ + [(-sum(bytes_)) & 0xFF]


def data_reply(command, data, two_byte_length):
    head = [command | 0x10] + ([len(data) >> 8] if two_byte_length else []) + [len(data) & 0xFF]
    return summed(head + data)


def success_replies():
    name = list(b"Target MCU 2329")
    devices = [1, 4 + len(name)] + list(b"2329") + name
    blocks = [2] + [0, 0, 0, 0, 0, 0, 0, 0xFF] + [0, 0, 1, 0, 0, 0, 4, 0xFF]
    return ([ACK, ACK] + data_reply(0x20, devices, False) + [ACK] +
            data_reply(0x26, blocks, True) +
            [ACK, ACK] * 2 +        # main kernel, erase module: command and frame
            [ACK, ACK, ACK] +       # two erase blocks and the end of erasing
            [ACK] +                 # blank check
            [ACK, ACK] +            # write module
            [ACK, ACK, ACK])        # two written blocks and the end of writing


def seed(replies, flags=0, poll_bits=b""):
    return bytes([flags, len(poll_bits)]) + poll_bits + bytes(replies)


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "engine_reply")
os.makedirs(here, exist_ok=True)
full = success_replies()
seeds = {
    "success": seed(full),
    "early_error_in_module": seed(full[:27] + [0xC0, 0x12], poll_bits=b"\x00\x00\x00\x04"),
    "erase_error": seed(full[:31] + [0xC8, 0x51]),
    "line_gone": seed(full[:20], flags=1),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
