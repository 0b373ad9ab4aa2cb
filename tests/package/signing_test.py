"""scripts/package signing with throwaway certificates made here with openssl: the signer's (through
an intermediate that the PKCS#12 file brings along, as a certificate authority issues them) and the
time-stamp server's come from a throwaway root, which the checks trust (LARKON_SIGN_CA_FILE), never
the signer itself. Both signatures verify against that root (and, with a time-stamp server,
their RFC 3161 time stamps), a changed executable fails, the password shows up in no output, no
command line, no tool's environment and no file left behind, and certificates not to sign with
(self-signed, from an untrusted root, not for code signing, expired) are refused before the build,
each with its own message.

  signing_test.py <windows preset's LarkonHelper.exe>

The time-stamp server is a small one on 127.0.0.1 that answers with `openssl ts -reply`.
"""
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

PRESET_PROGRAM = Path(sys.argv[1])
ROOT = Path(__file__).resolve().parents[2]
PASSWORD = "throwaway-4f9c;$(touch /tmp/x) 'quoted' \"twice\""
SIGNER = "Larkon Helper test signing"
# Stand-ins for the two tools that handle the password, for the first tools that scripts/package
# and scripts/setup start, and for the build: they log their command line, their environment, and
# the mode of the password file and of its folder, then run the real tool.
SHIMMED = ("openssl", "osslsigncode", "mktemp", "dpkg-query", "cmake")
SHIM = r"""#!/bin/sh
name=${0##*/}
printf '%s\n' "$name $*" >>"$SHIM_LOG"
env | sed "s/^/$name environment: /" >>"$SHIM_LOG"
previous=""
for argument in "$@"; do
  case $previous in -readpass) file=$argument ;; *) file="" ;; esac
  case $argument in file:*) file=${argument#file:} ;; esac
  [ -z "$file" ] || printf 'password file %s, folder %s\n' "$(stat -c %a "$file")" \
    "$(stat -c %a "$(dirname "$file")")" >>"$SHIM_LOG"
  previous=$argument
done
exec /usr/bin/$name "$@"
"""
TSA_CONFIG = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {serial}
crypto_device = builtin
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
"""


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options)


CA_CONFIG = """[ ca ]
default_ca = throwaway
[ throwaway ]
database = {folder}/index.txt
new_certs_dir = {folder}
serial = {folder}/ca.serial
default_md = sha256
policy = any_name
unique_subject = no
[ any_name ]
commonName = supplied
"""
# Who may use a key: a certificate authority, and an end certificate for one use.
CA_USE = ("basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign")


def end_use(usage):
    return ("basicConstraints=critical,CA:FALSE", "keyUsage=critical,digitalSignature",
            "extendedKeyUsage=critical," + usage)


def self_signed(folder, name, subject, extensions):
    """A throwaway key and a certificate for it, signed with itself, for two days."""
    added = [option for extension in extensions for option in ("-addext", extension)]
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-days", "2", "-nodes", "-subj", "/CN=" + subject,
        *added, "-keyout", str(folder / (name + ".key")), "-out", str(folder / (name + ".pem")))


def issued(folder, name, subject, extensions, issuer="root", dates=("-days", "1")):
    """A throwaway key and a certificate for it from an issuer in folder (<issuer>.pem, <issuer>.key)."""
    (folder / (name + ".ext")).write_text("\n".join(extensions) + "\n")
    run("openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + subject,
        "-keyout", str(folder / (name + ".key")), "-out", str(folder / (name + ".csr")))
    run("openssl", "ca", "-batch", "-notext", "-config", str(folder / "ca.cnf"), "-cert", str(folder / (issuer + ".pem")),
        "-keyfile", str(folder / (issuer + ".key")), "-in", str(folder / (name + ".csr")),
        "-extfile", str(folder / (name + ".ext")), "-out", str(folder / (name + ".pem")), *dates)


def throwaway_root(folder):
    """root.pem and root.key, and what `openssl ca` needs to issue from them."""
    self_signed(folder, "root", "Larkon Helper test root", CA_USE)
    (folder / "ca.cnf").write_text(CA_CONFIG.format(folder=folder))
    (folder / "index.txt").touch()
    (folder / "ca.serial").write_text("01\n")


def verify(path, ca_file, tsa_ca_file=None):
    command = ["osslsigncode", "verify", "-CAfile", str(ca_file), "-in", str(path)]
    if tsa_ca_file:
        command += ["-TSA-CAfile", str(tsa_ca_file)]
    return subprocess.run(command, capture_output=True, text=True)


class TimeStampServer:
    """RFC 3161 over HTTP on 127.0.0.1, answering each request with `openssl ts -reply`."""

    def __init__(self, folder):
        issued(folder, "tsa", "Larkon Helper test time stamps", end_use("timeStamping"))
        (folder / "tsa.serial").write_text("01\n")
        config = folder / "tsa.cnf"
        config.write_text(TSA_CONFIG.format(serial=folder / "tsa.serial"))
        self.requests = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", str(config), "-queryfile", "/dev/stdin",
                                        "-signer", str(folder / "tsa.pem"), "-inkey", str(folder / "tsa.key"),
                                        "-out", "/dev/stdout"], input=query, capture_output=True).stdout
                server.requests += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *arguments):
                pass

        self.http = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def stop(self):
        self.http.shutdown()
        self.http.server_close()


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.folder = Path(cls.scratch.name)
        throwaway_root(cls.folder)
        self_signed(cls.folder, "stranger", "Somebody else's root", CA_USE)
        issued(cls.folder, "intermediate", "Larkon Helper test intermediate", CA_USE)
        issued(cls.folder, "signer", SIGNER, end_use("codeSigning"), issuer="intermediate")
        issued(cls.folder, "server", "A web server", end_use("serverAuth"))
        issued(cls.folder, "expired", "Expired", end_use("codeSigning"),
               dates=("-startdate", "20200101000000Z", "-enddate", "20200102000000Z"))
        self_signed(cls.folder, "itself", "Trusted by itself only", end_use("codeSigning"))
        (cls.folder / "password").write_text(PASSWORD)
        for name, issuers in (("signer", ["-certfile", str(cls.folder / "intermediate.pem")]),
                              ("server", []), ("expired", []), ("itself", [])):
            run("openssl", "pkcs12", "-export", "-inkey", str(cls.folder / (name + ".key")),
                "-in", str(cls.folder / (name + ".pem")), *issuers, "-passout", "file:" + str(cls.folder / "password"),
                "-out", str(cls.folder / (name + ".p12")))
        (cls.folder / "password").unlink()
        shims = cls.folder / "shims"
        shims.mkdir()
        for tool in SHIMMED:
            (shims / tool).write_text(SHIM)
            (shims / tool).chmod(0o755)
        cls.tsa = TimeStampServer(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.tsa.stop()
        cls.scratch.cleanup()

    def package(self, name, **variables):
        """scripts/package --out <name> with these variables, a temporary folder of its own and the
        shims first on PATH; returns the finished process, its temporary folder and its shim log."""
        temporary = self.folder / (name + ".tmp")
        temporary.mkdir()
        log = self.folder / (name + ".shims.log")
        log.touch()
        environment = {key: value for key, value in os.environ.items() if not key.startswith("LARKON_SIGN_")}
        environment.update(variables, TMPDIR=str(temporary), SHIM_LOG=str(log),
                           PATH=str(self.folder / "shims") + os.pathsep + os.environ["PATH"])
        finished = subprocess.run([str(ROOT / "scripts/package"), "--out", str(self.folder / name)], cwd=ROOT,
                                  env=environment, capture_output=True, text=True)
        return finished, temporary, log.read_text()

    def signing_variables(self, certificate="signer", **more):
        return dict(LARKON_SIGN_PKCS12=str(self.folder / (certificate + ".p12")), LARKON_SIGN_PASSWORD=PASSWORD,
                    LARKON_SIGN_CA_FILE=str(self.folder / "root.pem"), **more)

    def expect_no_password_left(self, finished, temporary, shim_log):
        self.assertNotIn(PASSWORD, finished.stdout + finished.stderr, "in the output")
        # Each line of the log begins with the tool's name.
        leaks = sorted({line.split(":")[0] for line in shim_log.splitlines() if PASSWORD in line})
        self.assertEqual(leaks, [], "the password on a command line or in a tool's environment")
        self.assertEqual(list(temporary.iterdir()), [], "files left in the temporary folder")

    def test_both_files_are_signed_and_verify_against_the_root(self):
        finished, temporary, shim_log = self.package("signed", **self.signing_variables())
        self.assertEqual(finished.returncode, 0, finished.stderr)
        self.assertIn("package: signed LarkonHelper.exe and LarkonHelper-", finished.stdout)
        out = self.folder / "signed"
        for name in ("LarkonHelper.exe", next(out.glob("*.msi")).name):
            with self.subTest(name):
                verified = verify(out / name, self.folder / "root.pem")
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn("Subject: /CN=" + SIGNER, verified.stdout)
                self.assertRegex(verified.stdout, r"Message digest algorithm\s*: SHA256")
                self.assertNotEqual(verify(out / name, self.folder / "stranger.pem").returncode, 0,
                                    "verifies against another root")
        run("sha256sum", "--quiet", "-c", "SHA256SUMS", cwd=out)
        # Each shimmed tool ran (scripts/setup's dpkg-query too) and saw no password (expect_no_password_left).
        for tool in SHIMMED:
            self.assertRegex(shim_log, "(?m)^%s " % tool)
        # The password went by file: mode 600, in a folder of mode 700.
        self.assertIn("-readpass", shim_log)
        self.assertEqual(set(re.findall(r"^password file .*$", shim_log, re.M)), {"password file 600, folder 700"})
        self.expect_no_password_left(finished, temporary, shim_log)

        # Signing adds the signature and changes nothing else.
        unsigned = self.folder / "unsigned.exe"
        run("osslsigncode", "remove-signature", "-in", str(out / "LarkonHelper.exe"), "-out", str(unsigned))
        self.assertEqual(unsigned.read_bytes(), PRESET_PROGRAM.read_bytes())

        tampered = self.folder / "tampered.exe"
        program = bytearray((out / "LarkonHelper.exe").read_bytes())
        program[0x1000] ^= 0x01  # in the code
        tampered.write_bytes(program)
        verified = verify(tampered, self.folder / "root.pem")
        self.assertNotEqual(verified.returncode, 0)
        self.assertIn("MISMATCH", verified.stdout)

    def test_a_time_stamp_server_stamps_both_signatures(self):
        requests = self.tsa.requests
        finished, temporary, shim_log = self.package("stamped", **self.signing_variables(
            LARKON_SIGN_TIMESTAMP_URL=self.tsa.url, LARKON_SIGN_TSA_CA_FILE=str(self.folder / "root.pem")))
        self.assertEqual(finished.returncode, 0, finished.stderr)
        self.assertEqual(self.tsa.requests - requests, 2)
        out = self.folder / "stamped"
        for name in ("LarkonHelper.exe", next(out.glob("*.msi")).name):
            with self.subTest(name):
                verified = verify(out / name, self.folder / "root.pem", self.folder / "root.pem")
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn("Timestamp Server Signature verification: ok", verified.stdout)
        self.expect_no_password_left(finished, temporary, shim_log)

    def test_without_a_certificate_it_builds_unsigned_and_says_so_in_one_line(self):
        finished, temporary, _ = self.package("plain")
        self.assertEqual(finished.returncode, 0, finished.stderr)
        said = [line for line in finished.stdout.splitlines() if "sign" in line]
        self.assertEqual(said, ["package: unsigned (set LARKON_SIGN_PKCS12 and LARKON_SIGN_PASSWORD to sign)"])
        self.assertEqual((self.folder / "plain/LarkonHelper.exe").read_bytes(), PRESET_PROGRAM.read_bytes())
        self.assertEqual(list(temporary.iterdir()), [])

    def test_refusals_write_nothing_and_leave_nothing(self):
        refused = "package: the certificate in %s " % (self.folder / "%s.p12")
        cases = [
            ("certificate without password", dict(LARKON_SIGN_PKCS12=str(self.folder / "signer.p12")),
             "LARKON_SIGN_PKCS12 and LARKON_SIGN_PASSWORD go together"),
            ("password without certificate", dict(LARKON_SIGN_PASSWORD=PASSWORD),
             "LARKON_SIGN_PKCS12 and LARKON_SIGN_PASSWORD go together"),
            ("wrong password", dict(self.signing_variables(), LARKON_SIGN_PASSWORD=PASSWORD + "x"), "invalid password"),
            ("self-signed, trusted by itself only", self.signing_variables("itself"),
             refused % "itself" + "does not come from a trusted root (the system's, or one in LARKON_SIGN_CA_FILE): "
             "error 18 at 0 depth lookup: self-signed certificate"),
            ("its root not trusted", dict(self.signing_variables(), LARKON_SIGN_CA_FILE=str(self.folder / "stranger.pem")),
             refused % "signer" + "does not come from a trusted root (the system's, or one in LARKON_SIGN_CA_FILE): "
             "error 20 at 1 depth lookup: unable to get local issuer certificate"),
            ("not for code signing", self.signing_variables("server"),
             refused % "server" + "is not for code signing (its extended key usage does not name Code Signing)"),
            ("expired", self.signing_variables("expired"),
             refused % "expired" + "has expired (Jan  2 00:00:00 2020 GMT); sign with one in force"),
        ]
        for number, (name, variables, message) in enumerate(cases):
            with self.subTest(name):
                finished, temporary, shim_log = self.package("refused%d" % number, **variables)
                self.assertNotEqual(finished.returncode, 0)
                self.assertIn(message, finished.stderr)
                self.assertFalse((self.folder / ("refused%d" % number)).exists(), "an output folder")
                self.expect_no_password_left(finished, temporary, shim_log)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
