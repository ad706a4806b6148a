"""The token endpoint refuses what a Keycloak realm would refuse."""

import time
import unittest

from simharness import Simulator, other_rsa_key, system_id

from edsim.seed import LAW_OFFICE, PERSON

SYSNAME = "Skrytex test"


class TokenEndpointTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--demo", "--expires-in", "240")
        cls.sim.register(LAW_OFFICE, SYSNAME)
        cls.sim.register(PERSON, "ząb")

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()

    def setUp(self):
        self.sim.admin("POST", "config", {"clock_offset": 0})

    def test_assertions(self):
        s = self.sim
        now = time.time()
        # name, assertion factory, login_hint, status, error, part of error_description
        cases = [
            ("bare hint", lambda: s.assertion(LAW_OFFICE, SYSNAME), LAW_OFFICE, 200, None, None),
            ("ADE. hint", lambda: s.assertion(LAW_OFFICE, SYSNAME), "ADE." + LAW_OFFICE, 200, None, None),
            ("token endpoint as audience", lambda: s.assertion(LAW_OFFICE, SYSNAME, aud=s.realm() + "/protocol/openid-connect/token"),
             LAW_OFFICE, 200, None, None),
            ("IP host in audience", lambda: s.assertion(LAW_OFFICE, SYSNAME, aud=s.realm("127.0.0.1")),
             LAW_OFFICE, 200, None, None),
            ("audience list", lambda: s.assertion(LAW_OFFICE, SYSNAME, aud=["x", s.realm()]), LAW_OFFICE, 200, None, None),
            ("expired within skew", lambda: s.assertion(LAW_OFFICE, SYSNAME, exp=int(now) - 2), LAW_OFFICE, 200, None, None),
            ("lower-case a-z upper-cased, Polish letters kept", lambda: s.assertion(PERSON, "ząb"), PERSON, 200, None, None),
            ("wrong signature", lambda: s.assertion(LAW_OFFICE, SYSNAME, key=other_rsa_key()), LAW_OFFICE,
             400, "invalid_client", "Signature on JWT token failed validation"),
            ("HS256", lambda: s.assertion(LAW_OFFICE, SYSNAME, header_alg="HS256"), LAW_OFFICE,
             400, "invalid_client", "Signature on JWT token failed validation"),
            ("wrong audience", lambda: s.assertion(LAW_OFFICE, SYSNAME, aud="https://ow.edoreczenia.gov.pl/auth/realms/EDOR"),
             LAW_OFFICE, 400, "invalid_client", "Token audience doesn't match domain"),
            ("expired", lambda: s.assertion(LAW_OFFICE, SYSNAME, exp=int(now) - 60), LAW_OFFICE,
             400, "invalid_client", "Token is not active"),
            ("not before in the future", lambda: s.assertion(LAW_OFFICE, SYSNAME, nbf=int(now) + 60), LAW_OFFICE,
             400, "invalid_client", "Token is not active"),
            ("issued in the future", lambda: s.assertion(LAW_OFFICE, SYSNAME, iat=int(now) + 60), LAW_OFFICE,
             400, "invalid_client", "issued in the future"),
            ("no exp", lambda: s.assertion(LAW_OFFICE, SYSNAME, exp=None), LAW_OFFICE,
             400, "invalid_client", "exp claim is required"),
            ("no jti", lambda: s.assertion(LAW_OFFICE, SYSNAME, jti=None), LAW_OFFICE,
             400, "invalid_client", "Missing ID on the token"),
            ("issuer differs from subject", lambda: s.assertion(LAW_OFFICE, SYSNAME, iss="someone"), LAW_OFFICE,
             400, "invalid_client", "Issuer mismatch"),
            ("unknown system", lambda: s.assertion(LAW_OFFICE, "Inny system"), LAW_OFFICE,
             401, "invalid_client", "Invalid client or Invalid client credentials"),
            ("Polish letters upper-cased by the client", lambda: s.assertion(PERSON, "ZĄB", sub=system_id(PERSON, "ZĄB")),
             PERSON, 401, "invalid_client", "Invalid client"),
            ("hint names another mailbox", lambda: s.assertion(LAW_OFFICE, SYSNAME), PERSON,
             400, "invalid_client", "login_hint"),
            ("no hint", lambda: s.assertion(LAW_OFFICE, SYSNAME), None, 400, "invalid_client", "login_hint"),
            ("padded base64url", lambda: s.assertion(LAW_OFFICE, SYSNAME).replace(".", "=.", 1), LAW_OFFICE,
             400, "invalid_client", "Failed to parse JWT"),
            ("not a JWT", lambda: "abc", LAW_OFFICE, 400, "invalid_client", "Failed to parse JWT"),
        ]
        for name, make, hint, status, error, text in cases:
            with self.subTest(name):
                got_status, answer = s.token_request(make(), hint)
                self.assertEqual(got_status, status, answer)
                if status == 200:
                    self.assertEqual(answer["token_type"], "Bearer")
                    self.assertEqual(answer["expires_in"], 240)
                    self.assertEqual(answer["refresh_expires_in"], 0)
                    self.assertTrue(answer["access_token"])
                    self.assertIn("scope", answer)
                else:
                    self.assertEqual(answer["error"], error)
                    self.assertIn(text, answer["error_description"])

    def test_form_parameters(self):
        s = self.sim
        cases = [
            ("wrong grant type", {"grant_type": "password"}, "unsupported_grant_type"),
            ("missing grant type", {"grant_type": ""}, "invalid_request"),
            ("wrong assertion type", {"assertion_type": "urn:other"}, "invalid_client"),
            ("missing assertion type", {"assertion_type": ""}, "invalid_client"),
        ]
        for name, override, error in cases:
            with self.subTest(name):
                status, answer = s.token_request(s.assertion(LAW_OFFICE, SYSNAME), LAW_OFFICE, **override)
                self.assertEqual(status, 400)
                self.assertEqual(answer["error"], error)

    def test_replayed_jti_is_refused_once_used(self):
        assertion = self.sim.assertion(LAW_OFFICE, SYSNAME)
        first, _ = self.sim.token_request(assertion, LAW_OFFICE)
        second, answer = self.sim.token_request(assertion, LAW_OFFICE)
        self.assertEqual((first, second), (200, 400))
        self.assertIn("Token reuse detected", answer["error_description"])

    def test_refused_assertion_does_not_use_up_its_jti(self):
        jti = "6F9619FF-8B86-D011-B42D-00CF4FC964FF"
        bad, _ = self.sim.token_request(self.sim.assertion(LAW_OFFICE, SYSNAME, jti=jti, aud="x"), LAW_OFFICE)
        good, _ = self.sim.token_request(self.sim.assertion(LAW_OFFICE, SYSNAME, jti=jti), LAW_OFFICE)
        self.assertEqual((bad, good), (400, 200))

    def test_times_are_judged_on_the_service_clock(self):
        self.sim.admin("POST", "config", {"clock_offset": 3600})
        local, answer = self.sim.token_request(self.sim.assertion(LAW_OFFICE, SYSNAME), LAW_OFFICE)
        shifted, _ = self.sim.token_request(self.sim.assertion(LAW_OFFICE, SYSNAME, now=time.time() + 3600),
                                            LAW_OFFICE)
        self.assertEqual((local, shifted), (400, 200))
        self.assertIn("Token is not active", answer["error_description"])

    def test_other_methods_are_not_allowed(self):
        status, _, headers, _ = self.sim.request("GET", "/auth/realms/EDOR/protocol/openid-connect/token")
        self.assertEqual(status, 405)


if __name__ == "__main__":
    unittest.main()
