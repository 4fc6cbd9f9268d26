"""A temp HOME prepared as an installer would (scripts/prepare-top-folder), the engine on 127.0.0.1 and one port."""
import os
import subprocess

# The keys vontel writes on a first start, with the port and the interface the bench may use; a file that
# already holds keys is loaded as it stands, so the program never binds its default port 5060 here.
INI_TEMPLATE = """[VONTEL]
ListenPort={port}
RemoteVideoWindow=0
LocalVideoWindow=0
AutoAnswerEnabled=0
StunServer=
UserAgent=
CallerId=
RegDomain=
RegUser=
RegPass=
RegAuthId=
RegExpire=3600
ProxyDomain=
ProxyUser=
ProxyPass=
EchoCancelationEnabled=1
NoiseReductionEnabled=0
AutoGainControlEnabled=0
CodecOrder=
ActivePlaybackDevice=
ActiveRecordDevice=
ActiveNetworkInterface=127.0.0.1
ActiveVideoDevice=
"""


def prepare(root, home, sip_port):
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home)
    env.pop("VONTEL_TOP", None)
    subprocess.run([os.path.join(root, "scripts", "prepare-top-folder")], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    ini = os.path.join(home, "tqz", "vontel.ini")
    with open(ini, "w", encoding="utf-8") as f:
        f.write(INI_TEMPLATE.format(port=sip_port))
    os.chmod(ini, 0o600)


def gui_env(home):
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)


def udp_bound(port):
    """True once something listens on 127.0.0.1:port (UDP)."""
    want = ":%04X" % port
    try:
        with open("/proc/net/udp") as f:
            return any(line.split()[1] == "0100007F" + want for line in f.readlines()[1:])
    except OSError:
        return False
