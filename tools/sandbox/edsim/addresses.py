"""e-Delivery address format and its check pair.

The client refuses addresses whose last pair does not match the digit sum
computed below, so every address the simulator hands out (seed data, generated
senders) must pass the same rule.
"""

import re

ADDRESS_RE = re.compile(r"^AE:PL-(\d{5})-(\d{5})-([A-Z]{5})-(\d{2})$")


def check_value(group1: int, group2: int, letters: str) -> int:
    """Digit sum of |sum of letter codes - (group1 + group2)|."""
    s = sum(ord(c) for c in letters) - (group1 + group2)
    return sum(int(d) for d in str(abs(s)))


def is_valid(address: str) -> bool:
    m = ADDRESS_RE.match(address or "")
    if not m:
        return False
    g1, g2, letters, pair = m.groups()
    return int(pair) == check_value(int(g1), int(g2), letters)


def why_invalid(address: str) -> str:
    """Human-readable reason, or an empty text when the address is fine."""
    m = ADDRESS_RE.match(address or "")
    if not m:
        return ("address %r does not have the form AE:PL-NNNNN-NNNNN-XXXXX-NN "
                "(five digits, five digits, five capital letters, two digits)" % address)
    g1, g2, letters, pair = m.groups()
    expected = check_value(int(g1), int(g2), letters)
    if expected >= 100:
        return "address %r cannot be valid: its check value %d has more than two digits" % (address, expected)
    if int(pair) != expected:
        return "address %r has the check pair %s, expected %02d" % (address, pair, expected)
    return ""


def make_address(group1: int, group2: int, letters: str) -> str:
    """Complete an address with its check pair."""
    value = check_value(group1, group2, letters)
    if value >= 100:
        raise ValueError("check value %d does not fit in two digits" % value)
    return "AE:PL-%05d-%05d-%s-%02d" % (group1, group2, letters, value)
