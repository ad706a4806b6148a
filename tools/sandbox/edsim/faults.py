"""Scripted misbehaviour: a rule picks requests by method and path and tells the
server to answer busy, with a chosen status, late, not at all, cut short, or
with a page that is not JSON."""

import re
import threading

ACTIONS = ("busy", "status", "delay", "drop", "truncate", "nonjson")


class FaultError(ValueError):
    pass


def _number(value, name, minimum=0):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value < minimum:
        raise FaultError("%s must be a number >= %s" % (name, minimum))
    return value


def validate(rule: dict) -> dict:
    if not isinstance(rule, dict):
        raise FaultError("a fault rule is a JSON object")
    action = rule.get("action")
    if action not in ACTIONS:
        raise FaultError("action must be one of " + ", ".join(ACTIONS))
    path = rule.get("path", "")
    if not isinstance(path, str):
        raise FaultError("path must be a regular expression text")
    try:
        re.compile(path)
        re.compile(rule.get("query", "") or "")
    except re.error as exc:
        raise FaultError("bad regular expression: %s" % exc) from None
    method = rule.get("method")
    if method is not None and (not isinstance(method, str) or not method):
        raise FaultError("method must be a text such as GET")
    times = rule.get("times", 1)
    if isinstance(times, bool) or not isinstance(times, int) or times < 0:
        raise FaultError("times must be a non-negative integer (0 = forever)")
    clean = {"action": action, "path": path, "times": times,
             "method": method.upper() if method else None,
             "query": rule.get("query") or None,
             "apply": bool(rule.get("apply", False))}
    if action == "busy":
        form = rule.get("form")
        if form not in (None, "array", "object"):
            raise FaultError("form must be array or object")
        status_text = rule.get("status_text", "PENDING")
        if not isinstance(status_text, str):
            raise FaultError("status_text must be a text")
        clean.update(form=form, status_text=status_text)
    elif action == "status":
        code = rule.get("code")
        if isinstance(code, bool) or not isinstance(code, int) or not 100 <= code <= 599:
            raise FaultError("code must be an HTTP status code")
        content_type = rule.get("content_type")
        if content_type is not None and not isinstance(content_type, str):
            raise FaultError("content_type must be a text")
        clean.update(code=code, body=rule.get("body", ""), content_type=content_type)
    elif action == "delay":
        clean.update(seconds=_number(rule.get("seconds", 1), "seconds"))
    return clean


class FaultRules:
    def __init__(self):
        self._lock = threading.Lock()
        self._rules = []
        self._next_id = 1

    def add(self, rule: dict) -> dict:
        clean = validate(rule)
        with self._lock:
            clean["id"] = self._next_id
            clean["hits"] = 0
            self._next_id += 1
            self._rules.append(clean)
            return dict(clean)

    def clear(self):
        with self._lock:
            self._rules.clear()

    def list(self):
        with self._lock:
            return [dict(r) for r in self._rules]

    def match(self, method, raw_path, decoded_path, query):
        """First matching rule, counted as used; a rule with times 0 never runs out."""
        with self._lock:
            for rule in self._rules:
                if rule["method"] and rule["method"] != method:
                    continue
                pattern = rule["path"]
                if not (re.search(pattern, raw_path) or re.search(pattern, decoded_path)):
                    continue
                if rule["query"] and not re.search(rule["query"], query):
                    continue
                rule["hits"] += 1
                if rule["times"]:
                    if rule["hits"] >= rule["times"]:
                        self._rules.remove(rule)
                return dict(rule)
        return None
