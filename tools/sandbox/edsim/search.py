"""Search Engine API v4: recipient lookup in the address database (bae.py).

POST /api/se/v4/search/bae_search, eda-search and eda-confirmation, with an
access token of the identity provider, bound to a mailbox as for UAAPI; the
body's senderEda must be that mailbox. Refusals have the engine's form
{httpCode, id, errorCodes: [{errorCode, language, message}]} and its SEAPI
numbers with the statuses they are reported with; where only a range is
known (SEAPI-00003 to -00008, category and criteria rules) the simulator
places its checks as the README says. Finding nothing is an error (404
SEAPI-00010), never an empty list."""

import json

from . import addresses, bae
from .identity import bearer_token
from .response import ApiError, json_response, se_error

API_PREFIX = "/api/se/v4/"
BAE_LIMIT = 50          # page size and addresses of bae_search
EDA_LIMIT = 1000        # addresses and page size of eda-search
MAX_OFFICIAL_IDS = 4
REGISTRIES = ("pesel", "regon", "krs", "nip", "ue", "kppId")
# the members that make a bae_search a search by holder data (mode B)
CRITERIA = ("searchCategory", "name", "surname", "entityName", "officialIds", "address", "searchByParentIds")
TEXT_LIMITS = {"name": 240, "surname": 300, "entityName": 2000}
PLACE_LIMITS = {"city": 512, "street": 512, "buildingNumber": 128, "flatNumber": 128, "postalCode": 128,
                "countryCode": 2}


def _refused(status, number, message) -> ApiError:
    return ApiError(se_error(status, "SEAPI-%05d" % number, message))


class _Sender:
    __slots__ = ("address", "public")

    def __init__(self, address, public):
        self.address = address
        self.public = public


def handle(service, method, raw_path, query, headers, body):
    operation = _OPERATIONS.get(raw_path[len(API_PREFIX):])
    if operation is None:
        return se_error(404, "SEAPI-00010", "Nie ma zasobu " + raw_path)
    if method != "POST":
        return se_error(405, "SEAPI-00003", "Dozwolona jest tylko metoda POST")
    try:
        request = _request(body)
        sender = _sender(service, headers, request)
        return operation(service, sender, request)
    except ApiError as refused:
        return refused.response


def _request(body):
    try:
        request = json.loads(body.decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        request = None
    if not isinstance(request, dict):
        raise _refused(400, 3, "Treść żądania musi być obiektem JSON")
    return request


def _sender(service, headers, request) -> _Sender:
    token = bearer_token(headers)
    owner, reason = service.token_owner(token) if token else (None, "Brak tokenu dostępowego")
    if owner is None:
        raise _refused(401, 17, "Brak autoryzacji: %s" % reason)
    if request.get("senderEda") != owner:
        raise _refused(403, 17, "senderEda %s nie jest adresem, dla którego wydano token (%s)"
                       % (request.get("senderEda"), owner))
    with service.lock:
        mailbox = service.mailbox(owner)
        public = bool(mailbox and mailbox.public)
    own = bae.entry(owner)
    if own is not None and own.status != bae.ACTIVE:
        raise _refused(412, 1, "Adres nadawcy %s jest nieaktywny" % owner)
    return _Sender(owner, public)


# --- paging -----------------------------------------------------------------------------

def _number(request, key, default):
    value = request.get(key, default)
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, int):
        raise _refused(400, 3, "%s musi być liczbą całkowitą" % key)
    return value


def _limit(request, maximum, default):
    limit = _number(request, "limit", default)
    if not 1 <= limit <= maximum:
        raise _refused(404, 14, "limit musi mieścić się w zakresie 1–%d" % maximum)
    return limit


def _page(service, request, found, limit):
    """The slice asked for; offset counts from se_offset_base (0, or 1 as the web client sends)."""
    base = service.config["se_offset_base"]
    start = _number(request, "offset", base) - base
    if not 0 <= start < len(found):
        raise _refused(404, 15, "offset musi być mniejszy od liczby wyników (%d)" % len(found))
    return found[start:start + limit]


def _addresses(sender, request, maximum):
    """recipientEdas: 1 to `maximum` well-formed addresses, not the sender's own."""
    edas = request.get("recipientEdas")
    if not isinstance(edas, list) or not 1 <= len(edas) <= maximum or not all(isinstance(a, str) for a in edas):
        raise _refused(400, 24, "recipientEdas musi zawierać od 1 do %d adresów" % maximum)
    for address in edas:
        if not addresses.is_valid(address):
            raise _refused(400, 19, "Niepoprawna suma kontrolna adresu %s" % address)
    if sender.address in edas:
        raise _refused(400, 25, "Własny adres sprawdza się przez eda-confirmation")
    return [e for e in (bae.entry(a) for a in dict.fromkeys(edas)) if e is not None]


def _nothing_found():
    return _refused(404, 10, "Nie znaleziono adresów spełniających kryteria")


# --- bae_search --------------------------------------------------------------------------

def bae_search(service, sender, request):
    limit = _limit(request, BAE_LIMIT, 20)
    if request.get("recipientEdasOnly") is True:
        if any(request.get(k) not in (None, "", [], False) for k in CRITERIA):
            raise _refused(400, 23, "Przy recipientEdasOnly podaje się wyłącznie recipientEdas")
        found = _addresses(sender, request, BAE_LIMIT)
    else:
        found = _search(sender, request)
    if not found:
        raise _nothing_found()
    page = _page(service, request, found, limit)
    return json_response(200, {"totalResults": len(found), "baeSearchResponses": [
        {"recipientEda": e.record(), "baeSearchData": [e.holder()]} for e in page]})


def _search(sender, request):
    """Mode B: categories and holder data; the sender's own address is left out."""
    if request.get("recipientEdas"):
        raise _refused(400, 23, "recipientEdas podaje się tylko przy recipientEdasOnly: true")
    categories = _categories(request)
    if "INDIVIDUAL" in categories and not sender.public:
        raise _refused(404, 11, "Wyszukiwanie osób fizycznych jest dostępne tylko dla podmiotów publicznych")
    criteria = _Criteria(request)
    criteria.check_complete(categories)
    return [e for e in bae.ENTRIES
            if e.address != sender.address and e.category in categories and criteria.matches(e)]


def _categories(request):
    categories = request.get("searchCategory")
    if isinstance(categories, str):
        categories = [categories]
    if not isinstance(categories, list) or not categories or any(c not in bae.CATEGORIES for c in categories):
        raise _refused(400, 3, "searchCategory musi wymieniać kategorie spośród: " + ", ".join(bae.CATEGORIES))
    if len(set(categories)) > 1 and not set(categories) <= set(bae.ENTITY_CATEGORIES):
        raise _refused(400, 4, "Łączyć można tylko kategorie " + ", ".join(bae.ENTITY_CATEGORIES))
    return set(categories)


class _Criteria:
    """Holder data of a mode B search, checked on the way in."""

    def __init__(self, request):
        self.texts = {k: self._text(request, k) for k in TEXT_LIMITS}
        self.ids = self._official_ids(request.get("officialIds"))
        self.places = self._places(request.get("address"))
        if self.ids and self.places:
            raise _refused(400, 5, "Nie można łączyć identyfikatorów z kryteriami adresowymi")

    @staticmethod
    def _text(request, key):
        value = request.get(key)
        if value is None or value == "":
            return ""
        if not isinstance(value, str) or not 2 <= len(value.strip()) <= TEXT_LIMITS[key]:
            raise _refused(400, 20, "%s musi mieć od 2 do %d znaków" % (key, TEXT_LIMITS[key]))
        return value.strip().casefold()

    @staticmethod
    def _official_ids(items):
        if items is None:
            return []
        if not isinstance(items, list) or len(items) > MAX_OFFICIAL_IDS:
            raise _refused(400, 9, "officialIds: najwyżej %d identyfikatory" % MAX_OFFICIAL_IDS)
        ids = []
        for item in items:
            registry = item.get("referenceRegistry") if isinstance(item, dict) else None
            value = item.get("id") if isinstance(item, dict) else None
            if registry not in REGISTRIES or not isinstance(value, str) or not _well_formed(registry, value):
                raise _refused(400, 9, "Niepoprawny identyfikator %s w rejestrze %s" % (value, registry))
            ids.append((registry, value))
        return ids

    @staticmethod
    def _places(items):
        if items is None:
            return []
        if isinstance(items, dict):
            items = [items]
        if not isinstance(items, list) or not all(isinstance(p, dict) for p in items):
            raise _refused(400, 3, "address musi być listą obiektów")
        for place in items:
            for key in ("city", "postalCode"):
                if key in place and (not isinstance(place[key], str) or len(place[key].strip()) < 2):
                    raise _refused(400, 22, "%s musi mieć co najmniej 2 znaki" % key)
            for key, limit in PLACE_LIMITS.items():
                if key in place and (not isinstance(place[key], str) or len(place[key]) > limit):
                    raise _refused(400, 3, "%s: tekst do %d znaków" % (key, limit))
        return items

    def check_complete(self, categories):
        """Each category needs a complete set of data (names, ids or an address)."""
        named = bool(self.texts["name"] and self.texts["surname"])
        if "INDIVIDUAL" in categories:
            enough = named or any(reg == "pesel" for reg, _ in self.ids)
        elif categories & set(bae.PROFESSIONS):
            enough = named or self.texts["entityName"] or self.ids or self.places
        else:
            enough = self.texts["entityName"] or self.ids or self.places
        if not enough:
            raise _refused(400, 6, "Za mało danych do wyszukania w kategoriach " + ", ".join(sorted(categories)))

    def matches(self, e) -> bool:
        texts = self.texts
        if texts["entityName"] and texts["entityName"] not in (e.entity_name or "").casefold():
            return False
        if texts["name"] and texts["name"] != (e.name or "").casefold():
            return False
        if texts["surname"] and texts["surname"] != (e.surname or "").casefold():
            return False
        if self.ids and not any(pair in e.ids for pair in self.ids):
            return False
        return not self.places or any(_place_matches(p, q) for p in e.places for q in self.places)


def _well_formed(registry, value):
    if registry in bae.ID_LENGTHS:
        return value.isdigit() and len(value) in bae.ID_LENGTHS[registry]
    if registry == "ue":
        return 4 <= len(value) <= 30 and value[:2].isalpha() and value.isalnum()
    return 1 <= len(value) <= 20 and value.isalnum()  # kppId


def _place_matches(place, wanted) -> bool:
    """City, postal code, building and country exactly (case aside); the street as a part."""
    for key in ("city", "postalCode", "buildingNumber", "flatNumber", "countryCode"):
        if wanted.get(key) and wanted[key].strip().casefold() != (place.get(key) or "").casefold():
            return False
    if wanted.get("street") and wanted["street"].strip().casefold() not in place["street"].casefold():
        return False
    kinds = wanted.get("addressType")
    kinds = [kinds] if isinstance(kinds, str) else kinds or []
    return not kinds or any(k in place["addressType"] for k in kinds)


# --- eda-search and eda-confirmation ---------------------------------------------------------

def eda_search(service, sender, request):
    limit = _limit(request, EDA_LIMIT, EDA_LIMIT)
    found = _addresses(sender, request, EDA_LIMIT)
    if not found:
        raise _nothing_found()
    page = _page(service, request, found, limit)
    return json_response(200, {"edaSearchResponses": [
        {"recipientEda": e.record(), "recipient": e.holder(index=False)} for e in page],
        "totalResults": len(found)})


def eda_confirmation(service, sender, request):
    if request.get("recipientEda") != sender.address:
        raise _refused(400, 21, "eda-confirmation potwierdza tylko własny adres nadawcy")
    own = bae.entry(sender.address)
    if own is None:
        raise _nothing_found()
    return json_response(200, {"recipientEda": own.record(), "recipient": own.holder(index=False)})


_OPERATIONS = {
    "search/bae_search": bae_search,
    "search/eda-search": eda_search,
    "search/eda-confirmation": eda_confirmation,
}
