#!/bin/sh
# A throw-away certificate authority for the TLS tests, in DIR: ca.pem, and server.pem/server.key for 127.0.0.1
# signed by it; other-ca.pem, and foreign.pem/foreign.key for 127.0.0.1 signed by that other authority, which
# the phones do not trust. Keys are owner-only. Usage: make-certificates.sh DIR
set -eu
dir="$1"
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
umask 077

authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" -keyout "$1.key" -out "$1.pem" 2>/dev/null
}

# A certificate for 127.0.0.1 (as common name, DNS and IP name) signed by authority $2.
server() {
  printf 'subjectAltName=DNS:127.0.0.1,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth,clientAuth\n' > "$1.ext"
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 -extfile "$1.ext" \
    -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

authority ca "VONTEL test CA"
authority other-ca "Somebody else's CA"
server server ca
server foreign other-ca
chmod 644 ca.pem other-ca.pem server.pem foreign.pem
