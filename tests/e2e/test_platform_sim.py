"""The development build against the platform stand-in: procedure calls through the host's HTTP
capability, and the host's session refresh against the stand-in's token endpoint."""
import base64
import json
import unittest
import urllib.error
import urllib.request

from harness import SharedAppTest
from sim import DEV_PORT, Sim

FETCH = """
const [req, done] = arguments;
window.__MELVORA_IPC__.invoke("host:http.fetch", req).then(v => done(["ok", v]), e => done(["err", String(e)]));
"""


class PlatformSimTest(SharedAppTest):
    @classmethod
    def prepare(cls):
        cls.sim = Sim(port=DEV_PORT)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.sim.stop()

    def rpc(self, path, token, payload=None, url=None):
        body = base64.b64encode(json.dumps({"json": payload}).encode()).decode()
        req = {"method": "POST", "url": url or f"{self.sim.origin}/api/rpc/{path}", "body": body,
               "headers": [["authorization", f"Bearer {token}"], ["content-type", "application/json"]]}
        kind, answer = self.app.execute_async(FETCH, req)
        if kind != "ok":
            return None, answer
        return answer["status"], json.loads(base64.b64decode(answer["body"]) or b"null")

    def test_procedure_call_reaches_the_stand_in_and_decodes(self):
        token = self.sim.login_as("usr_elif")["accessToken"]
        status, body = self.rpc("tasks/activeTimer", token)
        self.assertEqual(status, 200)
        self.assertEqual(body["json"]["taskId"], "1102")
        self.assertIn([1, "startedAt"], body["meta"])
        # The page's decoder turns it into a date.
        is_date = self.app.execute("const [v] = arguments; return !isNaN(new Date(v).getTime());", body["json"]["startedAt"])
        self.assertTrue(is_date)

    def test_the_page_cannot_inject_headers_or_choose_the_host(self):
        base = {"method": "GET", "url": f"{self.sim.origin}/__sim/health", "headers": []}
        kind, answer = self.app.execute_async(FETCH, base)
        self.assertEqual((kind, answer["status"]), ("ok", 200))
        refused = [
            ({**base, "method": "GET /__sim/health HTTP/1.1\r\nX-Injected: 1\r\nX:"}, "invalid method: GET"),
            ({**base, "method": "GET\nHost: evil.example"}, "invalid method: GET"),
            ({**base, "headers": [["Host", "admin.internal"]]}, "header not allowed: Host"),
            ({**base, "headers": [["content-length", "0"]]}, "header not allowed: content-length"),
            ({**base, "headers": [["Transfer-Encoding", "chunked"]]}, "header not allowed: Transfer-Encoding"),
            ({**base, "headers": [["Connection", "close"]]}, "header not allowed: Connection"),
            ({**base, "headers": [["X-A", "v\r\nHost: admin.internal"]]}, "invalid header: X-A"),
        ]
        for req, error in refused:
            kind, text = self.app.execute_async(FETCH, req)
            self.assertEqual(kind, "err", req)
            self.assertTrue(text.startswith(error), text)
        self.assertEqual(self.app.invoke("host:app.version"), ("ok", "1.1.0"))

    def test_other_local_ports_stay_out_of_scope(self):
        token = self.sim.login_as("usr_elif")["accessToken"]
        status, text = self.rpc("tasks/activeTimer", token, url=f"http://127.0.0.1:{DEV_PORT + 1}/api/rpc/tasks/activeTimer")
        self.assertIsNone(status)
        self.assertIn("not allowed", text)

    def test_host_refresh_rotates_against_the_stand_in(self):
        pair = self.sim.login_as("usr_burak")
        kind, _ = self.app.invoke("start_session", {"accessToken": pair["accessToken"],
                                                    "refreshToken": pair["refreshToken"], "expiresIn": pair["expiresIn"]})
        self.assertEqual(kind, "ok")
        self.sim.expire_tokens(user="usr_burak")
        status, body = self.rpc("profile/me", pair["accessToken"])
        self.assertEqual(status, 401)
        self.assertEqual(body["json"]["code"], "UNAUTHORIZED")

        kind, outcome = self.app.invoke("refresh_session", {"apiUrl": self.sim.origin})
        self.assertEqual(kind, "ok", outcome)
        self.assertEqual(outcome["outcome"], "rotated")
        status, body = self.rpc("profile/me", outcome["token"])
        self.assertEqual(status, 200)
        self.assertEqual(body["json"]["name"], "Burak Şahin")
        # The host really rotated: the first refresh token is spent, and replaying it ends the session.
        req = urllib.request.Request(f"{self.sim.origin}/api/auth/refresh-token", method="POST",
                                     data=json.dumps({"refreshToken": pair["refreshToken"]}).encode(),
                                     headers={"Content-Type": "application/json"})
        with self.assertRaises(urllib.error.HTTPError) as err:
            urllib.request.urlopen(req, timeout=10)
        self.assertEqual(err.exception.code, 401)
        self.app.invoke("end_session")

if __name__ == "__main__":
    unittest.main()
