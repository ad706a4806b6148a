"""The address database behind the Search Engine API and the recipient check
of send tasks: public bodies, firms, organisations, professionals and persons,
with their e-Delivery addresses, official ids and postal addresses.

Fixed data: the same entries, addresses and ids on every start. Official ids
are derived from the entry's address by SHA-256 and completed with their
check digits (NIP, REGON, PESEL), so a client that checks them accepts them.
The demo mailboxes and the seed's senders are ACTIVE entries, so letters to
them are accepted."""

import hashlib

from . import seed
from .addresses import make_address

ACTIVE, CLOSED_RECOVERABLE, CLOSED_UNRECOVERABLE, STRUCK_OFF = (
    "ACTIVE", "CLOSED_RECOVERABLE", "CLOSED_UNRECOVERABLE", "STRUCK_OFF")

ENTITY_CATEGORIES = ("PUBLIC_INSTITUTION", "COMPANY", "ORGANISATION")  # the only ones that combine
PROFESSIONS = ("ADVOCATE", "LEGAL_ADVISOR", "TAX_ADVISOR", "RESTRUCTURING_ADVISOR", "PATENT_ATTORNEY", "NOTARY",
               "COUNSELLOR_OF_GCRP", "COURT_ENFORCEMENT_OFFICER")
CATEGORIES = ("INDIVIDUAL",) + PROFESSIONS + ENTITY_CATEGORIES

INACTIVE_WARNING = {"code": "SEAPI_INFO-00004", "type": "BLOCK_WARNING",
                    "description": "Adres do doręczeń elektronicznych jest nieaktywny – nie można na niego "
                                   "wysyłać korespondencji"}

_NIP_WEIGHTS = (6, 5, 7, 2, 3, 4, 5, 6, 7)
_REGON9_WEIGHTS = (8, 9, 2, 3, 4, 5, 6, 7)
_REGON14_WEIGHTS = (2, 4, 8, 5, 0, 9, 7, 3, 6, 1, 2, 4, 8)
_PESEL_WEIGHTS = (1, 3, 7, 9, 1, 3, 7, 9, 1, 3)
ID_LENGTHS = {"nip": (10,), "regon": (9, 14), "krs": (10,), "pesel": (11,)}


# --- official ids ----------------------------------------------------------------

def _weighted(digits: str, weights) -> int:
    return sum(int(d) * w for d, w in zip(digits, weights))


def check_digit(registry: str, stem: str):
    """The check digit completing `stem`, or None when none does (a NIP summing to 10)."""
    if registry == "nip":
        check = _weighted(stem, _NIP_WEIGHTS) % 11
        return None if check == 10 else check
    if registry == "regon":
        return _weighted(stem, _REGON9_WEIGHTS if len(stem) == 8 else _REGON14_WEIGHTS) % 11 % 10
    if registry == "pesel":
        return (10 - _weighted(stem, _PESEL_WEIGHTS) % 10) % 10
    raise ValueError(registry)


def has_valid_check_digit(registry: str, value: str) -> bool:
    if registry == "krs":
        return value.isdigit() and len(value) == 10
    if not value.isdigit() or len(value) not in ID_LENGTHS[registry]:
        return False
    return check_digit(registry, value[:-1]) == int(value[-1])


def _digits(key: str, count: int) -> str:
    digest = hashlib.sha256(("bae:" + key).encode("utf-8")).digest()
    return "".join(str(b % 10) for b in digest[:count])


def _complete(registry: str, stem: str) -> str:
    """stem + its check digit; the stem's last digit moves on until one exists."""
    while check_digit(registry, stem) is None:
        stem = stem[:-1] + str((int(stem[-1]) + 1) % 10)
    return stem + str(check_digit(registry, stem))


def _nip(key):
    stem = _digits("nip:" + key, 9)
    return _complete("nip", str(1 + int(stem[0]) % 9) + stem[1:])  # tax office codes do not start with 0


def _regon(key, unit=None):
    """9 digits, or 14 for a local unit of the body `key`."""
    base = _complete("regon", _digits("regon:" + key, 8))
    return base if unit is None else _complete("regon", base + _digits("unit:" + unit, 4))


def _krs(key):
    return "0000" + _digits("krs:" + key, 6)


def _pesel(born: str, male: bool, key: str) -> str:
    """born: YYYY-MM-DD; the month carries the century (+20 for 2000-2099)."""
    year, month, day = (int(x) for x in born.split("-"))
    month += 20 if year >= 2000 else 0
    serial = _digits("pesel:" + key, 4)
    sex = int(serial[3]) // 2 * 2 + (1 if male else 0)
    return _complete("pesel", "%02d%02d%02d%s%d" % (year % 100, month, day, serial[:3], sex))


# --- entries -----------------------------------------------------------------------

class Entry:
    """One e-Delivery address with the data of its holder."""

    __slots__ = ("address", "status", "category", "public", "name", "surname", "entity_name", "legal_form",
                 "ids", "places", "main", "entered", "removed")

    def __init__(self, address, category, places, status=ACTIVE, public=False, name=None, surname=None,
                 entity_name=None, legal_form=None, ids=(), main=True, entered="2021-10-01T00:00:00Z"):
        self.address = address
        self.status = status
        self.category = category
        self.public = public
        self.name = name
        self.surname = surname
        self.entity_name = entity_name
        self.legal_form = legal_form
        self.ids = list(ids)          # [(registry, id)]
        self.places = list(places)    # postal addresses (dicts of the answer's form)
        self.main = main
        self.entered = entered
        self.removed = "2024-12-31T00:00:00Z" if status in (CLOSED_UNRECOVERABLE, STRUCK_OFF) else None

    def official_id(self, registry):
        return next((value for reg, value in self.ids if reg == registry), None)

    def record(self) -> dict:
        """The address record (`recipientEda` of the answers)."""
        record = {"recipientEda": self.address, "edaStatus": self.status, "designatedOperator": True,
                  "assignmentDegree": "3", "isMainEda": self.main, "dateOfEnteringToBAE": self.entered}
        if self.removed:
            record["dateOfRemovalFromBAE"] = self.removed
        if self.status != ACTIVE:
            record["warning"] = dict(INACTIVE_WARNING)
        return record

    def holder(self, index=True) -> dict:
        """The holder record: `baeSearchData` items (with index 1, the current data) or `recipient`."""
        data = {"index": 1} if index else {}
        data["isPublic"] = self.public
        for key, value in (("name", self.name), ("surname", self.surname), ("entityName", self.entity_name),
                           ("legalForm", self.legal_form)):
            if value:
                data[key] = value
        data["officialIds"] = [{"id": value, "referenceRegistry": reg} for reg, value in self.ids]
        data["address"] = [dict(p) for p in self.places]
        return data


def _place(street, building, postal_code, city, voivodeship, kind="headquarters"):
    return {"addressType": [kind], "countryCode": "PL", "city": city, "street": street,
            "buildingNumber": building, "postalCode": postal_code, "voivodeship": voivodeship}


def _public(address, name, place, status=ACTIVE, unit_of=None, category="PUBLIC_INSTITUTION"):
    """A public body; a local unit (`unit_of`) has its parent's NIP and a 14-digit REGON."""
    key = unit_of or address
    ids = [("nip", _nip(key)), ("regon", _regon(key, address if unit_of else None))]
    return Entry(address, category, [place], status=status, public=True, entity_name=name, ids=ids)


def _firm(address, name, place, legal_form, status=ACTIVE, category="COMPANY", main=True, key=None):
    key = key or address
    ids = [("nip", _nip(key)), ("regon", _regon(key)), ("krs", _krs(key))]
    return Entry(address, category, [place], status=status, entity_name=name, legal_form=legal_form, ids=ids,
                 main=main)


def _professional(address, category, first, last, office, place, public=False):
    ids = [("nip", _nip(address)), ("regon", _regon(address))]
    return Entry(address, category, [place], public=public, name=first, surname=last, entity_name=office,
                 ids=ids)


def _person(address, first, last, born, male, place, status=ACTIVE):
    return Entry(address, "INDIVIDUAL", [place], status=status, name=first, surname=last,
                 ids=[("pesel", _pesel(born, male, address))])


def _seed(party):
    return party["eDeliveryAddress"]


def _correspondence(street, building, postal_code, city, voivodeship):
    return _place(street, building, postal_code, city, voivodeship, "correspondence")


BUDMAX = make_address(16013, 20244, "BUDMX")
PIEKARNIA_KLOS = make_address(16014, 20245, "PKLOS")
HURTOWNIA_ISKRA = make_address(16017, 20248, "HEISK")
GMINA_STARA_KUZNIA = make_address(14003, 18234, "UGSKZ")
STOWARZYSZENIE_LIPOWIEC = make_address(17003, 21234, "SMZLI")
KOWALSKI_GDANSK = make_address(19003, 23234, "JKOWG")


LIMITED = "SPÓŁKA Z OGRANICZONĄ ODPOWIEDZIALNOŚCIĄ"


def _entries():
    mazowieckie, lodzkie, malopolskie = "mazowieckie", "łódzkie", "małopolskie"
    podkarpackie, pomorskie, slaskie, wielkopolskie = "podkarpackie", "pomorskie", "śląskie", "wielkopolskie"
    busy = _place("ul. Przemysłowa", "14", "60-101", "Poznań", wielkopolskie)
    return [
        # the demo mailboxes
        _professional(seed.LAW_OFFICE, "LEGAL_ADVISOR", "Anna", "Nowak", "Kancelaria Radcy Prawnego Anna Nowak",
                      _place("ul. Długa", "12", "31-147", "Kraków", malopolskie)),
        _public(seed.MUNICIPALITY, "Urząd Gminy Wólka Dolna",
                _place("ul. Główna", "1", "26-670", "Wólka Dolna", mazowieckie)),
        _person(seed.PERSON, "Jan", "Kowalski", "1985-03-15", True,
                _correspondence("ul. Piotrkowska", "200", "90-369", "Łódź", lodzkie)),
        # the seed's senders
        _public(_seed(seed.ZUS), "Zakład Ubezpieczeń Społecznych",
                _place("ul. Szamocka", "3", "01-748", "Warszawa", mazowieckie)),
        _public(_seed(seed.TAX_OFFICE), "Urząd Skarbowy Łódź-Śródmieście",
                _place("ul. Piotrkowska", "135", "90-434", "Łódź", lodzkie)),
        _public(_seed(seed.COURT), "Sąd Rejonowy dla Krakowa-Śródmieścia w Krakowie",
                _place("ul. Przy Rondzie", "7", "31-547", "Kraków", malopolskie)),
        _public(_seed(seed.MUNICIPALITY_ZRODLA), "Gmina Źródła Wielkie",
                _place("ul. Kościelna", "4", "55-312", "Źródła Wielkie", "dolnośląskie")),
        _public(_seed(seed.NFZ), "Narodowy Fundusz Zdrowia Śląski Oddział Wojewódzki w Katowicach",
                _place("ul. Kossutha", "13", "40-844", "Katowice", slaskie), unit_of="NFZ"),
        _professional(_seed(seed.BAILIFF), "COURT_ENFORCEMENT_OFFICER", "Łukasz", "Wiśniewski",
                      "Komornik Sądowy przy Sądzie Rejonowym Gdańsk-Północ w Gdańsku Łukasz Wiśniewski",
                      _place("ul. Piekarnicza", "10", "80-126", "Gdańsk", pomorskie), public=True),
        _firm(_seed(seed.FIRM_ZURAW), "Przedsiębiorstwo Handlowo-Usługowe „Żuraw” Sp. z o.o.",
              _place("ul. Żurawia", "8", "00-503", "Warszawa", mazowieckie),
              LIMITED),
        _person(_seed(seed.WOJCIK), "Małgorzata", "Wójcik", "1978-11-02", False,
                _correspondence("ul. Źródlana", "5", "91-001", "Łódź", lodzkie)),
        _person(_seed(seed.ZOLKIEWSKI), "Łukasz", "Żółkiewski", "1969-06-30", True,
                _correspondence("ul. Hetmańska", "17", "35-045", "Rzeszów", podkarpackie)),
        _person(_seed(seed.BRZECZ), "Grzegorz", "Brzęczyszczykiewicz", "1990-01-21", True,
                _correspondence("ul. Polna", "3", "26-670", "Wólka Dolna", mazowieckie)),
        _person(_seed(seed.DABROWSKA), "Zofia", "Dąbrowska-Kępińska", "2001-09-09", False,
                _correspondence("ul. Kwiatowa", "21", "30-001", "Kraków", malopolskie)),
        # public bodies
        _public(make_address(14001, 18232, "UGZLK"), "Urząd Gminy Zielona Łąka",
                _place("ul. Lipowa", "2", "62-110", "Zielona Łąka", wielkopolskie)),
        _public(make_address(14002, 18233, "UMGNS"), "Urząd Miasta i Gminy Nowe Sady",
                _place("Rynek", "1", "97-215", "Nowe Sady", lodzkie)),
        _public(GMINA_STARA_KUZNIA, "Urząd Gminy Stara Kuźnia",
                _place("ul. Hutnicza", "3", "47-150", "Stara Kuźnia", "opolskie"), status=CLOSED_UNRECOVERABLE),
        _public(make_address(14004, 18235, "SPDWK"), "Starostwo Powiatowe w Dębnie Wielkim",
                _place("ul. Kościuszki", "12", "05-311", "Dębno Wielkie", mazowieckie)),
        _public(make_address(14005, 18236, "SPLIP"), "Starostwo Powiatowe w Lipowcu",
                _place("pl. Wolności", "1", "38-207", "Lipowiec", podkarpackie)),
        _public(make_address(14006, 18237, "USGDA"), "Drugi Urząd Skarbowy w Gdańsku",
                _place("ul. Długa", "5", "80-831", "Gdańsk", pomorskie)),
        _public(make_address(14007, 18238, "IASKA"), "Izba Administracji Skarbowej w Katowicach",
                _place("ul. Damrota", "25", "40-022", "Katowice", slaskie)),
        _public(make_address(14008, 18239, "ZUSRZ"), "Zakład Ubezpieczeń Społecznych Oddział w Rzeszowie",
                _place("ul. Zamkowa", "1", "35-032", "Rzeszów", podkarpackie), unit_of=_seed(seed.ZUS)),
        _public(make_address(14009, 18240, "SOPOZ"), "Sąd Okręgowy w Poznaniu",
                _place("ul. Hejmowskiego", "2", "61-736", "Poznań", wielkopolskie)),
        _public(make_address(14010, 18241, "SRLIP"), "Sąd Rejonowy w Lipowcu",
                _place("ul. Sądowa", "1", "38-207", "Lipowiec", podkarpackie)),
        _public(make_address(14011, 18242, "PRDWK"), "Prokuratura Rejonowa w Dębnie Wielkim",
                _place("ul. Ogrodowa", "8", "05-311", "Dębno Wielkie", mazowieckie)),
        _public(make_address(14012, 18243, "PUPLI"), "Powiatowy Urząd Pracy w Lipowcu",
                _place("ul. Mickiewicza", "22", "38-207", "Lipowiec", podkarpackie)),
        # firms; Budmax has a second address besides its main one
        _firm(BUDMAX, "Budmax Sp. z o.o.", busy, LIMITED),
        _firm(make_address(16023, 20254, "BUDMB"), "Budmax Sp. z o.o.", busy,
              LIMITED, main=False, key=BUDMAX),
        _firm(PIEKARNIA_KLOS, "Piekarnia Kłos Sp. z o.o.",
              _place("ul. Młyńska", "7", "97-215", "Nowe Sady", lodzkie), LIMITED),
        _firm(make_address(16015, 20246, "ZMSOK"), "Zakłady Mięsne Sokół S.A.",
              _place("ul. Rzeźnicza", "3", "26-600", "Radom", mazowieckie), "SPÓŁKA AKCYJNA"),
        _firm(make_address(16016, 20247, "TCWAS"), "Transport Ciężarowy Wąsik i Synowie Sp. j.",
              _place("ul. Spedycyjna", "1", "95-050", "Konstantynów Łódzki", lodzkie), "SPÓŁKA JAWNA"),
        _firm(HURTOWNIA_ISKRA, "Hurtownia Elektryczna Iskra Sp. z o.o.",
              _place("ul. Elektryczna", "2", "02-001", "Warszawa", mazowieckie),
              LIMITED, status=STRUCK_OFF),
        _firm(make_address(16018, 20249, "BRBIL"), "Biuro Rachunkowe Bilans Sp. z o.o.",
              _place("ul. Kasprowicza", "9", "31-523", "Kraków", malopolskie), LIMITED),
        _firm(make_address(16019, 20250, "SMZAC"), "Spółdzielnia Mieszkaniowa Zacisze",
              _place("ul. Spokojna", "4", "90-001", "Łódź", lodzkie), "SPÓŁDZIELNIA"),
        # organisations
        _firm(make_address(17001, 21232, "FPDSL"), "Fundacja Pomocy Dzieciom Słoneczko",
              _place("ul. Słoneczna", "15", "00-789", "Warszawa", mazowieckie), "FUNDACJA", category="ORGANISATION"),
        _firm(make_address(17002, 21233, "FOPZU"), "Fundacja Ochrony Przyrody Żubr",
              _place("ul. Puszczańska", "1", "17-230", "Białowieża", "podlaskie"), "FUNDACJA",
              category="ORGANISATION"),
        _firm(STOWARZYSZENIE_LIPOWIEC, "Stowarzyszenie Miłośników Ziemi Lipowieckiej",
              _place("ul. Zamkowa", "2", "38-207", "Lipowiec", podkarpackie), "STOWARZYSZENIE",
              category="ORGANISATION", status=CLOSED_RECOVERABLE),
        # professionals
        _professional(make_address(18001, 22232, "KAPZI"), "ADVOCATE", "Piotr", "Zieliński",
                      "Kancelaria Adwokacka Adwokat Piotr Zieliński",
                      _place("ul. Ratajczaka", "20", "61-815", "Poznań", wielkopolskie)),
        _professional(make_address(18002, 22233, "KNMLI"), "NOTARY", "Maria", "Lis",
                      "Kancelaria Notarialna Notariusz Maria Lis",
                      _place("ul. Rynek", "3", "97-215", "Nowe Sady", lodzkie)),
        _professional(make_address(18003, 22234, "DPTKW"), "TAX_ADVISOR", "Tomasz", "Kwiatkowski",
                      "Doradca Podatkowy Tomasz Kwiatkowski",
                      _place("ul. Grunwaldzka", "50", "80-241", "Gdańsk", pomorskie)),
        # persons
        _person(make_address(19001, 23232, "KLEWA"), "Katarzyna", "Lewandowska", "1995-04-12", False,
                _correspondence("ul. Ogrodowa", "11", "05-311", "Dębno Wielkie", mazowieckie)),
        _person(make_address(19002, 23233, "SWROB"), "Stanisław", "Wróblewski", "1950-12-01", True,
                _correspondence("ul. Leśna", "6", "38-207", "Lipowiec", podkarpackie), status=CLOSED_RECOVERABLE),
        _person(KOWALSKI_GDANSK, "Jan", "Kowalski", "1972-07-08", True,
                _correspondence("ul. Morska", "40", "81-323", "Gdynia", pomorskie)),
    ]


ENTRIES = _entries()
_BY_ADDRESS = {e.address: e for e in ENTRIES}
assert len(_BY_ADDRESS) == len(ENTRIES), "two entries share an address"


def entry(address: str):
    return _BY_ADDRESS.get(address)
