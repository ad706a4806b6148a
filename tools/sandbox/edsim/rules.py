"""Rules that file arriving letters into user folders: POST rule, PATCH and
DELETE rule/<id>, GET rule_list. Mixed into the mailbox API of uaapi.py.

A rule has a name, an on/off switch, a target folder (by directoryId) and
conditions. A letter arriving in a mailbox's INBOX is tried against the
enabled rules in their order; the first one that matches moves it to its
folder. A rule matches when all its conditions match (`rule_conditions`
"any": one of them). A condition's text is words and "quoted phrases", each
of which must occur in its field, case aside: the sender's address
(senderEda), the sender's name (senderName), the case reference (caseId) or
the subject. Rules never touch letters already in the mailbox or sent ones."""

import re

from .codes import E_RULE
from .letters import read_json
from .model import INBOX, display_name
from .response import Response, json_response, refusal

CONDITION_TYPES = ("senderEda", "senderName", "caseId", "subject")
NAME_LENGTH = (3, 128)
TEXT_LENGTH = (3, 128)
MAX_LIST_LIMIT = 100
_TERM = re.compile(r'"([^"]*)(?:"|$)|([^\s"]+)')


def terms(text: str) -> list:
    """The words and "quoted phrases" of a condition, case-folded; an unclosed quote runs to the end."""
    found = (m.group(1) if m.group(1) is not None else m.group(2) for m in _TERM.finditer(text))
    return [t.strip().casefold() for t in found if t.strip()]


def _field(msg, condition_type) -> str:
    if condition_type == "senderEda":
        return msg.sender.get("eDeliveryAddress") or ""
    if condition_type == "senderName":
        return display_name(msg.sender)
    if condition_type == "caseId":
        return msg.case_id or ""
    return msg.subject or ""


class Rule:
    __slots__ = ("rule_id", "name", "enabled", "directory_id", "conditions")

    def __init__(self, name, enabled, directory_id, conditions):
        self.rule_id = None           # given by the mailbox
        self.name = name
        self.enabled = enabled
        self.directory_id = directory_id
        self.conditions = conditions  # [(conditionType, conditionText)]

    def matches(self, msg, mode="all") -> bool:
        hits = (all(t in _field(msg, kind).casefold() for t in terms(text)) for kind, text in self.conditions)
        return any(hits) if mode == "any" else all(hits)

    def view(self, mb, folder_names, opts) -> dict:
        """A Rule as rule_list gives it; `directory` is null while its folder is gone."""
        folder = mb.folder_by_id(self.directory_id)
        return {"ruleId": self.rule_id, "ruleName": self.name, "enableRule": self.enabled,
                "directory": mb.directory_view(folder, folder_names, opts) if folder else None,
                "conditions": [{"conditionType": kind, "conditionText": text} for kind, text in self.conditions]}


def file_arrival(mb, msg, mode="all"):
    """A letter arriving in the inbox goes where the first enabled rule that matches says.
    Returns that rule, or None when the letter stays."""
    if msg.folder != INBOX or not msg.incoming:
        return None
    for rule in mb.rules:
        if not rule.enabled:
            continue
        folder = mb.folder_by_id(rule.directory_id)
        if folder is not None and rule.matches(msg, mode):
            msg.folder = folder.label
            return rule
    return None


# --- the parts of a CreateRule or PatchRule ------------------------------------------------

def _text(value, member, length) -> str:
    low, high = length
    if not isinstance(value, str):
        raise refusal(400, E_RULE, "%s must be a text" % member)
    text = value.strip()
    if not low <= len(text) <= high:
        raise refusal(400, E_RULE, "%s must hold %d to %d characters, not %d" % (member, low, high, len(text)))
    return text


def _enabled(value) -> bool:
    if not isinstance(value, bool):
        raise refusal(400, E_RULE, "enableRule must be true or false")
    return value


def _condition(item, index) -> tuple:
    where = "conditions[%d]" % index
    if not isinstance(item, dict):
        raise refusal(400, E_RULE, where + " must be an object {conditionType, conditionText}")
    kind = item.get("conditionType")
    if kind not in CONDITION_TYPES:
        raise refusal(400, E_RULE, "%s.conditionType must be one of %s" % (where, ", ".join(CONDITION_TYPES)))
    # an address may be looked for by a part shorter than three characters
    length = (1, TEXT_LENGTH[1]) if kind == "senderEda" else TEXT_LENGTH
    text = _text(item.get("conditionText"), where + ".conditionText", length)
    if not terms(text):
        raise refusal(400, E_RULE, where + ".conditionText holds no word to look for")
    return kind, text


def _conditions(value) -> list:
    if not isinstance(value, list) or not value:
        raise refusal(400, E_RULE, "conditions must be a non-empty array")
    return [_condition(item, i) for i, item in enumerate(value)]


def _move_order(value) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise refusal(400, E_RULE, "moveOrder must be an integer (negative: up, positive: down)")
    return value


class RuleRoutes:
    """Handlers of the rules; each returns a Response or raises ApiError."""

    def _rule(self, rule_id):
        rule = self.mb.rule(rule_id)
        if rule is None:
            raise self._unknown("Rule", rule_id)
        return rule

    def _rule_folder(self, req) -> str:
        """The directoryId a rule files into: given as directoryId, or as directoryLabel as the web form
        sends it; a user folder of this mailbox."""
        given_id, given_label = req.get("directoryId"), req.get("directoryLabel")
        if isinstance(given_id, int) and not isinstance(given_id, bool):
            given_id = str(given_id)
        if given_id is None and given_label is None:
            raise refusal(400, E_RULE, "directoryId (or directoryLabel) is required")
        if any(v is not None and not isinstance(v, str) for v in (given_id, given_label)):
            raise refusal(400, E_RULE, "directoryId and directoryLabel must be texts")
        if given_id is not None:
            folder = self.mb.folder_by_id(given_id)
            if folder is None:
                raise refusal(400, E_RULE, "No folder with directoryId " + given_id)
            if given_label is not None and self.opts.folder_label(given_label) != folder.label:
                raise refusal(400, E_RULE, "directoryId %s and directoryLabel %s name different folders"
                              % (given_id, given_label))
        else:
            folder = self.mb.folder(self.opts.folder_label(given_label))
            if folder is None:
                raise refusal(400, E_RULE, "No folder labelled " + given_label)
        if folder.type != "defined":
            raise refusal(400, E_RULE, "Rules file letters into user folders only, not into " + folder.label)
        return folder.directory_id

    def _rule_list(self, offset=0, limit=None) -> dict:
        chosen = self.mb.rules[offset:] if limit is None else self.mb.rules[offset:offset + limit]
        names = self.config["folder_names"]
        return {"total": len(self.mb.rules), "rules": [r.view(self.mb, names, self.opts) for r in chosen]}

    # POST rule
    def rule_create(self, body):
        req = read_json(body, E_RULE, "a CreateRule object")
        if "enableRule" not in req:
            raise refusal(400, E_RULE, "enableRule is required")
        name = _text(req.get("ruleName"), "ruleName", NAME_LENGTH)
        enabled = _enabled(req["enableRule"])
        directory_id = self._rule_folder(req)
        conditions = _conditions(req.get("conditions"))
        self.mb.add_rule(Rule(name, enabled, directory_id, conditions))
        return Response(200)

    # PATCH rule/<id>
    def rule_change(self, body, rule_id):
        rule = self._rule(rule_id)
        req = read_json(body, E_RULE, "a PatchRule object")
        given = {k: v for k, v in req.items() if v is not None}
        # everything is checked before anything changes
        name = _text(given["ruleName"], "ruleName", NAME_LENGTH) if "ruleName" in given else rule.name
        enabled = _enabled(given["enableRule"]) if "enableRule" in given else rule.enabled
        targeted = "directoryId" in given or "directoryLabel" in given
        directory_id = self._rule_folder(given) if targeted else rule.directory_id
        conditions = _conditions(given["conditions"]) if "conditions" in given else rule.conditions
        places = _move_order(given["moveOrder"]) if "moveOrder" in given else 0
        rule.name, rule.enabled, rule.directory_id, rule.conditions = name, enabled, directory_id, conditions
        self._move_rule(rule, places)
        return json_response(200, self._rule_list())

    def _move_rule(self, rule, places):
        """Negative: up (tried earlier), positive: down, by that many places, at most to either end."""
        rules = self.mb.rules
        at = rules.index(rule)
        rules.pop(at)
        rules.insert(max(0, min(len(rules), at + places)), rule)

    # DELETE rule/<id>[,<id>...]
    def rule_delete(self, body, ids_text):
        ids = [i for i in ids_text.split(",") if i]
        if not ids:
            raise refusal(400, E_RULE, "At least one rule id is required")
        doomed = {id(self._rule(i)) for i in ids}  # all or nothing
        self.mb.rules = [r for r in self.mb.rules if id(r) not in doomed]
        return Response(200)

    # GET rule_list
    def rule_list(self, body):
        offset = self._int_param("offset", 0, 0, 1 << 31)
        limit = self._int_param("limit", 20, 1, MAX_LIST_LIMIT)
        return json_response(200, self._rule_list(offset, limit))
