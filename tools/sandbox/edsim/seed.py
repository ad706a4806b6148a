"""Demo data: three mailboxes of the kind the client meets in real use.

Everything is derived from fixed seeds and from the service clock at the
moment of loading, so message ids are the same on every start while the
"days left to receive" stay meaningful."""

import random

from . import content
from .addresses import make_address
from .model import DRAFTS, Attachment, Mailbox, Message, new_id
from .rules import Rule

DAY = 86400.0
HOUR = 3600.0

LAW_OFFICE = make_address(51234, 98765, "KANCL")   # AE:PL-51234-98765-KANCL-31
MUNICIPALITY = make_address(20481, 33017, "GMINA")  # AE:PL-20481-33017-GMINA-16
PERSON = make_address(70707, 12121, "JANKO")        # AE:PL-70707-12121-JANKO-26

DEMO_MAILBOXES = [
    (LAW_OFFICE, "Kancelaria Radcy Prawnego Anna Nowak"),
    (MUNICIPALITY, "Urząd Gminy Wólka Dolna"),
    (PERSON, "Jan Kowalski"),
]

LARGE_ATTACHMENT_SIZE = 15 * 1024 * 1024 + 1024  # just over the API's 15 MB limit


def _firm(address, name, continued=None):
    contributor = {"companyName": name}
    if continued:
        contributor["companyNameContinued"] = continued
    return {"eDeliveryAddress": address, "contributor": contributor}


def _person(address, first, last):
    return {"eDeliveryAddress": address, "contributor": {"firstName": first, "lastName": last}}


ZUS = _firm(make_address(11111, 22222, "ZUSPL"), "Zakład Ubezpieczeń Społecznych")
TAX_OFFICE = _firm(make_address(30303, 40404, "USKRA"), "Urząd Skarbowy Łódź-Śródmieście")
COURT = _firm(make_address(90210, 10101, "SADRE"), "Sąd Rejonowy dla Krakowa-Śródmieścia w Krakowie")
MUNICIPALITY_ZRODLA = _firm(make_address(41414, 52525, "GMZRD"), "Gmina Źródła Wielkie")
FIRM_ZURAW = _firm(make_address(61616, 72727, "ZURAW"), "Przedsiębiorstwo Handlowo-Usługowe „Żuraw”",
                   "Sp. z o.o.")
BAILIFF = _firm(make_address(13579, 24680, "KOMOR"), "Komornik Sądowy przy Sądzie Rejonowym Gdańsk-Północ",
                "Łukasz Wiśniewski")
NFZ = _firm(make_address(86420, 97531, "NFZOW"), "Narodowy Fundusz Zdrowia", "Śląski Oddział Wojewódzki")
WOJCIK = _person(make_address(22446, 66880, "MWOJC"), "Małgorzata", "Wójcik")
ZOLKIEWSKI = _person(make_address(33557, 77991, "LZOLK"), "Łukasz", "Żółkiewski")
BRZECZ = _person(make_address(44668, 88002, "GBRZE"), "Grzegorz", "Brzęczyszczykiewicz")
DABROWSKA = _person(make_address(55779, 99113, "ZDABR"), "Zofia", "Dąbrowska-Kępińska")

# Public senders: their letters to firms and persons come as notices and count
# as delivered fourteen days after sending even when nobody opened them.
PUBLIC_SENDERS = {p["eDeliveryAddress"] for p in (ZUS, TAX_OFFICE, COURT, MUNICIPALITY_ZRODLA, BAILIFF, NFZ)}
PUBLIC_SENDERS.add(MUNICIPALITY)


def is_public(party) -> bool:
    return party["eDeliveryAddress"] in PUBLIC_SENDERS

LONG_NAME = ("Załącznik_nr_1_do_postanowienia_o_zabezpieczeniu_dowodów_w_sprawie_o_sygnaturze_"
             "I_C_1234_24_wraz_z_uzasadnieniem_i_pouczeniem_o_sposobie_wniesienia_zażalenia_"
             "oraz_wykazem_dokumentów_złożonych_przez_strony_postępowania_w_pierwszej_instancji_"
             "i_kopią_protokołu_rozprawy.pdf")
assert len(LONG_NAME) > 255


def _body(*paragraphs):
    return "\r\n\r\n".join(paragraphs)


SIGNOFF = "Z poważaniem\r\n"


class _Builder:
    def __init__(self, mailbox: Mailbox, now: float):
        self.mb = mailbox
        self.now = now
        self.rng = random.Random("seed:" + mailbox.address)

    def attachment(self, order, filename, content_type, data, description=""):
        body = data if isinstance(data, content.Content) else content.BytesContent(data)
        return Attachment(new_id(self.rng), new_id(self.rng), order, filename, content_type, body, description)

    def files(self, *entries):
        return [self.attachment(i, *entry) for i, entry in enumerate(entries, start=1)]

    def incoming(self, sender, subject, age_days, text, folder="INBOX", opened=False, files=(),
                 read_after_hours=3.0, fixed=None, thread=None, message_type="Message", deemed=False, case=None):
        """fixed = (timestamp text, receipt text) for old messages stored verbatim; deemed: opened only
        after it had counted as delivered; case: the sender's case reference (caseId)."""
        mid = new_id(self.rng)
        if fixed:
            from .clock import parse_iso
            ts_text, receipt_text = fixed
            ts = parse_iso(ts_text)
            receipt = parse_iso(receipt_text) if receipt_text else None
        else:
            ts_text = receipt_text = None
            ts = self.now - age_days * DAY
            receipt = ts + (14 * DAY if deemed else read_after_hours * HOUR) if opened else None
            if receipt is not None and receipt > self.now:
                receipt = self.now - 60
        msg = Message(mid, subject, sender, [self.mb.as_party()], ts, folder, incoming=True, opened=opened,
                      text_body=text, attachments=list(files), thread_id=thread, timestamp_text=ts_text,
                      receipt=receipt, receipt_text=receipt_text, message_type=message_type,
                      with_days=is_public(sender) and not self.mb.public)
        msg.deemed = deemed
        msg.case_id = case
        self.mb.add_message(msg)
        return msg

    def outgoing(self, recipient, subject, age_days, text, folder="SENT", files=(), thread=None, case=None):
        mid = new_id(self.rng)
        ts = self.now - age_days * DAY
        receipt = ts + 5 * HOUR if folder == "SENT" and ts + 5 * HOUR < self.now else None
        msg = Message(mid, subject, self.mb.as_party(), [recipient], ts, folder, incoming=False, opened=True,
                      text_body=text, attachments=list(files), thread_id=thread, receipt=receipt)
        msg.case_id = case
        self.mb.add_message(msg)
        return msg


def _law_office(now):
    mb = Mailbox(LAW_OFFICE, "Kancelaria Radcy Prawnego Anna Nowak")
    mb.add_folder("Sprawy sądowe", "SPRAWY_SADOWE")
    mb.add_folder("Faktury", "FAKTURY")
    b = _Builder(mb, now)

    b.incoming(COURT, "Wezwanie do uzupełnienia braków formalnych pozwu – sygn. akt I C 1234/24", 0.2, _body(
        "Sąd Rejonowy dla Krakowa-Śródmieścia w Krakowie, I Wydział Cywilny, wzywa pełnomocnika powoda "
        "do uzupełnienia braków formalnych pozwu w terminie 7 dni od dnia doręczenia wezwania, pod rygorem "
        "zwrotu pozwu.",
        "Należy: 1) złożyć odpis pozwu wraz z załącznikami dla pozwanego, 2) wykazać umocowanie do działania "
        "w imieniu powoda, 3) uiścić opłatę od pozwu w kwocie 1 250,00 zł.",
        "Pouczenie: w razie nieuzupełnienia braków pozew podlega zwrotowi (art. 130 § 2 k.p.c.).",
        SIGNOFF + "sekretarz sądowy Żaneta Łęcka"),
        files=b.files(("Wezwanie_do_uzupełnienia_braków.pdf", "application/pdf",
                       content.pdf(["Wezwanie do uzupełnienia braków formalnych", "Sygn. akt I C 1234/24"])),
                      (LONG_NAME, "application/pdf",
                       content.pdf(["Załącznik nr 1 do postanowienia", "Wykaz dokumentów"])),
                      ("../dane.xml", "application/xml",
                       content.xml("sprawa", [("sygnatura", "I C 1234/24"), ("sąd", "SR Kraków-Śródmieście"),
                                              ("wydział", "I Wydział Cywilny")]))), case="I C 1234/24")
    b.incoming(ZUS, "Informacja o stanie konta ubezpieczonego za 2023 rok", 1.5, _body(
        "Szanowna Pani, przekazujemy informację o stanie konta ubezpieczonego według stanu na 31 grudnia 2023 r.",
        "Informacja zawiera zwaloryzowaną kwotę składek oraz zwaloryzowany kapitał początkowy.",
        SIGNOFF + "Zakład Ubezpieczeń Społecznych, Oddział w Krakowie"),
        files=b.files(("Informacja_o_stanie_konta_2023.pdf", "application/pdf",
                       content.pdf(["Informacja o stanie konta ubezpieczonego", "Stan na 31.12.2023"]))))
    b.incoming(WOJCIK, "Pytanie w sprawie umowy najmu lokalu użytkowego", 2.6, _body(
        "Dzień dobry Pani Mecenas,",
        "w nawiązaniu do naszej rozmowy telefonicznej przesyłam skan umowy najmu oraz zdjęcie protokołu "
        "zdawczo-odbiorczego. Proszę o opinię, czy wypowiedzenie złożone przez wynajmującego jest skuteczne.",
        "Pozdrawiam serdecznie\r\nMałgorzata Wójcik"),
        files=b.files(("umowa_najmu_ul_Źródlana_5.pdf", "application/pdf",
                       content.pdf(["Umowa najmu lokalu użytkowego", "ul. Źródlana 5, Łódź"])),
                      ("protokół_zdawczo-odbiorczy.jpg", "image/jpeg", content.jpeg_gray(170)),
                      ("zdjęcie_licznika.png", "image/png", content.png(48, 32))))
    b.incoming(TAX_OFFICE, "Postanowienie o wszczęciu postępowania podatkowego", 3.2, _body(
        "Naczelnik Urzędu Skarbowego Łódź-Śródmieście zawiadamia o wszczęciu z urzędu postępowania "
        "podatkowego w sprawie określenia wysokości zobowiązania w podatku od towarów i usług za okres "
        "od stycznia do marca 2024 r.",
        "Strona ma prawo czynnego udziału w każdym stadium postępowania.",
        SIGNOFF + "z up. Naczelnika – Józef Ćwikliński"),
        files=b.files(("postanowienie_wszczęcie.pdf", "application/pdf",
                       content.pdf(["Postanowienie o wszczeciu postepowania podatkowego"])),
                      ("a:b?.pdf", "application/pdf", content.pdf(["Pouczenie"]))),
        case="1061-SPV.4103.12.2024")
    b.incoming(FIRM_ZURAW, "Faktura VAT nr FV/2024/07/015 za obsługę prawną – lipiec", 4.0, _body(
        "W załączeniu przesyłamy fakturę za obsługę prawną w lipcu 2024 r. wraz z jej postacią ustrukturyzowaną.",
        "Termin płatności: 14 dni. Prosimy o przelew na rachunek wskazany na fakturze.",
        SIGNOFF + "Dział Księgowości „Żuraw” Sp. z o.o."),
        folder="FAKTURY", opened=True,
        files=b.files(("FV_2024_07_015.pdf", "application/pdf", content.pdf(["Faktura VAT FV/2024/07/015"])),
                      ("FV_2024_07_015.xml", "text/xml",
                       content.xml("Faktura", [("Numer", "FV/2024/07/015"), ("Nabywca", "Kancelaria Anna Nowak"),
                                               ("Kwota", "2460.00"), ("Waluta", "PLN")]))))
    b.incoming(BAILIFF, "Zawiadomienie o wszczęciu egzekucji – sygn. akt Km 456/24", 5.5, _body(
        "Komornik Sądowy przy Sądzie Rejonowym Gdańsk-Północ zawiadamia o wszczęciu egzekucji z wniosku "
        "wierzyciela na podstawie tytułu wykonawczego.",
        "W załączeniu: postanowienie, wykaz kosztów oraz archiwum z kopiami dokumentów.",
        SIGNOFF + "Łukasz Wiśniewski, komornik sądowy"),
        files=b.files(("zawiadomienie_Km_456_24.pdf", "application/pdf", content.pdf(["Zawiadomienie Km 456/24"])),
                      ("wykaz_kosztów.xml", "application/xml",
                       content.xml("koszty", [("opłata", "150.00"), ("wydatki", "42.50")])),
                      ("akta_źródłowe.zip", "application/zip",
                       content.zip_archive([("tytuł_wykonawczy.txt", "Tytuł wykonawczy – kopia."),
                                            ("pisma/wniosek_wierzyciela.txt", "Wniosek o wszczęcie egzekucji.")])),
                      ("skan_strony_1.jpg", "image/jpeg", content.jpeg_gray(60)),
                      ("raport|2024*<wersja>.txt", "text/plain",
                       "Raport z czynności egzekucyjnych.\r\nŻadnych uwag.\r\n".encode("utf-8"))), case="Km 456/24")
    b.incoming(ZOLKIEWSKI, "Re: Projekt ugody – uwagi klienta", 7.0, _body(
        "Pani Mecenas,",
        "przesyłam uwagi do projektu ugody. Najważniejsza dotyczy terminu zapłaty drugiej raty – "
        "proponuję przesunąć go na 30 września.",
        "Łączę wyrazy szacunku\r\nŁukasz Żółkiewski"), opened=True)
    b.incoming(NFZ, "Odpowiedź na wniosek o udostępnienie informacji publicznej", 9.4, _body(
        "W odpowiedzi na wniosek z dnia 1 lipca 2024 r. uprzejmie informujemy, że żądane informacje zostały "
        "zamieszczone w Biuletynie Informacji Publicznej.",
        SIGNOFF + "Wydział Prawny"),
        files=b.files(("odpowiedź_BIP.pdf", "application/pdf", content.pdf(["Odpowiedz na wniosek"]))))
    b.incoming(COURT, "Zawiadomienie o terminie rozprawy – sygn. akt I C 987/23", 12.6, _body(
        "Sąd zawiadamia o terminie rozprawy wyznaczonym na dzień 24 października 2024 r., godz. 10:30, "
        "sala 214, budynek przy ul. Przy Rondzie 7.",
        "Stawiennictwo pełnomocnika nie jest obowiązkowe.",
        SIGNOFF + "sekretarz sądowy"),
        folder="SPRAWY_SADOWE", case="I C 987/23")
    b.incoming(DABROWSKA, "Pełnomocnictwo i dokumenty do sprawy spadkowej", 13.6, _body(
        "Dzień dobry,",
        "w załączeniu pełnomocnictwo oraz akt poświadczenia dziedziczenia. Program do podpisu, o który "
        "Pani prosiła, także dołączam.",
        "Zofia Dąbrowska-Kępińska"),
        files=b.files(("pełnomocnictwo.pdf", "application/pdf", content.pdf(["Pelnomocnictwo"])),
                      ("instalator_podpisu.exe", "application/x-msdownload", content.exe_stub())))
    b.incoming(COURT, "Akta sprawy I C 1234/24 – skan całości", 1.0, _body(
        "Na wniosek pełnomocnika powoda przesyłamy skan akt sprawy.",
        "Z uwagi na rozmiar plik należy pobrać przez usługę pobierania załączników.",
        SIGNOFF + "Biuro Obsługi Interesantów"),
        files=b.files(("Akta_sprawy_I_C_1234-24_skan.pdf", "application/pdf",
                       content.GeneratedContent("seed:large-scan", LARGE_ATTACHMENT_SIZE, b"%PDF-1.4\n"),
                       "Skan akt, 412 stron"),
                      ("spis_dokumentów.xml", "application/xml",
                       content.xml("spis", [("pozycja", "Pozew"), ("pozycja", "Odpowiedź na pozew")]))),
        case="I C 1234/24")
    b.incoming(MUNICIPALITY_ZRODLA, "Decyzja w sprawie podatku od nieruchomości na 2024 r.", 21.0, _body(
        "Wójt Gminy Źródła Wielkie ustala wysokość zobowiązania w podatku od nieruchomości na rok 2024.",
        "Od decyzji przysługuje odwołanie do Samorządowego Kolegium Odwoławczego.",
        SIGNOFF + "Wójt Gminy"),
        files=b.files(("decyzja_podatek_2024.pdf", "application/pdf", content.pdf(["Decyzja podatek 2024"]))))
    # older, already received correspondence, stored with the service's plain timestamps
    b.incoming(ZUS, "Potwierdzenie zgłoszenia do ubezpieczeń", 0, _body(
        "Potwierdzamy przyjęcie zgłoszenia do ubezpieczeń emerytalnego, rentowych i wypadkowego.",
        SIGNOFF + "ZUS"), opened=True, fixed=("2024-03-15T08:30:00Z", "2024-03-15T09:12:44Z"))
    b.incoming(COURT, "Wyrok zaoczny – sygn. akt I C 555/23", 0, _body(
        "Sąd Rejonowy wydał wyrok zaoczny uwzględniający powództwo w całości.",
        SIGNOFF + "sekretarz sądowy"), folder="SPRAWY_SADOWE", opened=True,
        fixed=("2024-05-06T14:05:12Z", "2024-05-07T07:58:01Z"),
        files=b.files(("wyrok_zaoczny.pdf", "application/pdf", content.pdf(["Wyrok zaoczny I C 555/23"]))),
        case="I C 555/23")
    b.incoming(FIRM_ZURAW, "Faktura VAT nr FV/2024/06/011", 0, "Faktura za czerwiec w załączeniu.",
               folder="FAKTURY", opened=True, fixed=("2024-06-28T11:00:00Z", "2024-06-28T11:45:30Z"),
               files=b.files(("FV_2024_06_011.pdf", "application/pdf", content.pdf(["Faktura FV/2024/06/011"]))))

    # routine notices that push the inbox past one page
    notices = [
        (ZUS, "Przypomnienie o terminie złożenia deklaracji rozliczeniowej"),
        (TAX_OFFICE, "Zaświadczenie o niezaleganiu w podatkach"),
        (NFZ, "Potwierdzenie prawa do świadczeń opieki zdrowotnej"),
        (MUNICIPALITY_ZRODLA, "Zawiadomienie o zebraniu wiejskim sołectwa Źródła"),
        (COURT, "Odpis postanowienia o nadaniu klauzuli wykonalności"),
        (BRZECZ, "Prośba o umówienie spotkania w sprawie działki nr 123/4"),
        (FIRM_ZURAW, "Aneks nr 2 do umowy o świadczenie pomocy prawnej"),
        (TAX_OFFICE, "Wezwanie do złożenia wyjaśnień w sprawie korekty JPK_V7M"),
        (ZUS, "Decyzja w sprawie ulgi w opłacaniu należności"),
        (WOJCIK, "Dziękuję za pomoc – rozliczenie kosztów"),
        (COURT, "Zarządzenie o zwrocie zażalenia"),
        (BAILIFF, "Protokół zajęcia ruchomości"),
        (NFZ, "Informacja o zmianie numeru rachunku bankowego"),
        (MUNICIPALITY_ZRODLA, "Ogłoszenie o przetargu na dzierżawę gruntu"),
    ]
    for i, (sender, subject) in enumerate(notices):
        age = 14.5 + i * 1.7
        b.incoming(sender, subject, age, _body(
            "Treść pisma: %s." % subject,
            "Dokument wygenerowano automatycznie. Prosimy nie odpowiadać na tę wiadomość.",
            SIGNOFF), opened=(i % 3 != 0), deemed=(i % 3 == 1),
            files=b.files(("pismo_%02d.pdf" % (i + 1), "application/pdf", content.pdf([subject]))) if i % 2 else ())

    sent1 = b.outgoing(COURT, "Odpowiedź na wezwanie – uzupełnienie braków formalnych, I C 1234/24", 0.1, _body(
        "W odpowiedzi na wezwanie Sądu przedkładam odpis pozwu, pełnomocnictwo i dowód uiszczenia opłaty.",
        "Anna Nowak, radca prawny"),
        files=b.files(("uzupełnienie_braków.pdf", "application/pdf", content.pdf(["Uzupelnienie brakow"])),
                      ("dowód_opłaty.png", "image/png", content.png(40, 40))), case="I C 1234/24")
    b.outgoing(ZOLKIEWSKI, "Projekt ugody", 8.0, "W załączeniu projekt ugody do akceptacji.",
               files=b.files(("projekt_ugody.pdf", "application/pdf", content.pdf(["Projekt ugody"]))))
    b.outgoing(TAX_OFFICE, "Pełnomocnictwo ogólne PPO-1", 30.0, "Przekazuję pełnomocnictwo ogólne.")
    b.outgoing(NFZ, "Wniosek o udostępnienie informacji publicznej", 0.5, "Wniosek w załączeniu.",
               folder=DRAFTS)
    b.incoming(COURT, "Dowód doręczenia: " + sent1.subject, 0.05, "Dowód otrzymania przesyłki przez adresata.",
               message_type="Evidence", thread=sent1.thread_id,
               files=b.files(("dowód_otrzymania.xml", "application/xml",
                              content.xml("DowodOtrzymania", [("idWiadomosci", sent1.message_id),
                                                              ("status", "Doręczona")]))))
    b.incoming(FIRM_ZURAW, "Oferta szkolenia z RODO – ostatnie miejsca!", 6.0,
               "Zapraszamy na szkolenie z ochrony danych osobowych.", folder="TRASH", opened=True)
    # letters that arrive from now on with an invoice in the subject go to Faktury
    mb.add_rule(Rule("Faktury do folderu Faktury", True, mb.folder("FAKTURY").directory_id,
                     [("subject", "faktura")]))
    return mb


def _municipality(now):
    mb = Mailbox(MUNICIPALITY, "Urząd Gminy Wólka Dolna", public=True)
    mb.add_folder("Wnioski mieszkańców", "WNIOSKI_MIESZKANCOW")
    b = _Builder(mb, now)
    b.incoming(BRZECZ, "Wniosek o wydanie wypisu z miejscowego planu zagospodarowania", 0.8, _body(
        "Proszę o wydanie wypisu i wyrysu z miejscowego planu zagospodarowania przestrzennego dla działki "
        "nr 123/4 w obrębie Wólka Dolna.",
        "Opłatę skarbową uiściłem przelewem – potwierdzenie w załączeniu.",
        "Grzegorz Brzęczyszczykiewicz"),
        files=b.files(("mapa_działki_123_4.png", "image/png", content.png(64, 48)),
                      ("potwierdzenie_opłaty.pdf", "application/pdf", content.pdf(["Potwierdzenie oplaty"]))))
    b.incoming(WOJCIK, "Skarga na działanie sołtysa", 2.0, "Treść skargi w załączniku.",
               folder="WNIOSKI_MIESZKANCOW", opened=True,
               files=b.files(("skarga.pdf", "application/pdf", content.pdf(["Skarga"])),))
    b.incoming(TAX_OFFICE, "Informacja o wpływach z podatku dochodowego od osób fizycznych", 4.5, _body(
        "Przekazujemy informację o wpływach z udziału gminy w podatku dochodowym od osób fizycznych.",
        SIGNOFF + "Urząd Skarbowy Łódź-Śródmieście"),
        files=b.files(("wpływy_PIT_2024.xml", "application/xml",
                       content.xml("wplywy", [("gmina", "Wólka Dolna"), ("kwota", "1234567.89")])),))
    b.incoming(ZOLKIEWSKI, "Wniosek o dowód osobisty – zapytanie", 10.0, "Czy mogę złożyć wniosek w sobotę?",
               opened=False)
    b.incoming(MUNICIPALITY_ZRODLA, "Porozumienie międzygminne w sprawie transportu zbiorowego", 16.0,
               "Projekt porozumienia w załączeniu.", opened=True, case="WOŚ.6220.3.2025",
               files=b.files(("porozumienie_projekt.pdf", "application/pdf", content.pdf(["Porozumienie"])),
                             ("..\\..\\Windows\\zadanie.bat", "application/octet-stream",
                              b"@echo off\r\necho To nie jest prawdziwy skrypt\r\n")))
    b.incoming(NFZ, "Program profilaktyczny – zaproszenie do współpracy", 0, "Zapraszamy do udziału.",
               opened=True, fixed=("2024-04-02T06:15:00Z", "2024-04-02T08:00:00Z"))
    b.outgoing(BRZECZ, "Wypis i wyrys z planu miejscowego", 0.3, "W załączeniu wypis i wyrys.",
               files=b.files(("wypis_wyrys_123_4.pdf", "application/pdf", content.pdf(["Wypis i wyrys"])),))
    return mb


def _person_mailbox(now):
    mb = Mailbox(PERSON, "Jan Kowalski", owner={"firstName": "Jan", "lastName": "Kowalski"})
    b = _Builder(mb, now)
    b.incoming(ZUS, "Decyzja o ustaleniu kapitału początkowego", 1.2, _body(
        "Zakład Ubezpieczeń Społecznych ustala kapitał początkowy na dzień 1 stycznia 1999 r.",
        "Od decyzji przysługuje odwołanie do sądu okręgowego za pośrednictwem ZUS.",
        SIGNOFF + "ZUS"),
        files=b.files(("decyzja_kapitał_początkowy.pdf", "application/pdf", content.pdf(["Decyzja ZUS"])),))
    b.incoming(TAX_OFFICE, "Zwrot nadpłaty w podatku dochodowym za 2023 r.", 6.0,
               "Informujemy o zwrocie nadpłaty w kwocie 1 024,00 zł.", opened=True)
    b.incoming(MUNICIPALITY_ZRODLA, "Nakaz płatniczy – łączne zobowiązanie pieniężne", 0, "Nakaz w załączeniu.",
               opened=True, fixed=("2024-02-20T10:00:00Z", "2024-02-21T17:20:05Z"),
               files=b.files(("nakaz_płatniczy.pdf", "application/pdf", content.pdf(["Nakaz platniczy"])),))
    b.incoming(DABROWSKA, "Zdjęcia z wycieczki", 3.0, "Cześć Janku, przesyłam zdjęcia.", opened=True,
               files=b.files(("jezioro.jpg", "image/jpeg", content.jpeg_gray(120)),
                             ("zachód_słońca.png", "image/png", content.png(32, 32))))
    return mb


def demo_mailboxes(now: float):
    return [_law_office(now), _municipality(now), _person_mailbox(now)]
