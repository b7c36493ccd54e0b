#!/bin/sh
# Makes the certificates of the TLS tests in DIR (keys stay there; nothing is committed):
#   ca.pem                      the test CA
#   good.pem/.key               for localhost and 127.0.0.1, issued by the CA
#   expired.pem/.key            the same names, issued by the CA, valid only in January 2020
#   wrongname.pem/.key          for other.example only, issued by the CA
#   untrusted.pem/.key          self-signed, for localhost and 127.0.0.1
# Usage: make_test_certificates.sh DIR
set -eu
dir=$1
cd "$dir"
mkdir -p ca/newcerts
: > ca/index.txt
echo 1000 > ca/serial
cat > ca.cnf <<'CONF'
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = ca
database = ca/index.txt
new_certs_dir = ca/newcerts
serial = ca/serial
default_md = sha256
policy = any_name
unique_subject = no
[ any_name ]
commonName = supplied
[ server ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
authorityKeyIdentifier = keyid
subjectAltName = $ENV::SAN
CONF

new_key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

# issue NAME SAN VALIDITY...: a server certificate from the test CA.
issue() {
  name=$1 san=$2
  shift 2
  new_key "$name.key"
  openssl req -new -key "$name.key" -subj "/CN=$name" -out "$name.csr"
  SAN=$san openssl ca -batch -notext -config ca.cnf -extensions server -cert ca.pem -keyfile ca.key \
    -in "$name.csr" -out "$name.pem" "$@" 2>/dev/null
}

new_key ca.key
openssl req -x509 -new -key ca.key -subj "/CN=Postaci Test CA" -days 30 -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

names="DNS:localhost,IP:127.0.0.1"
issue good "$names" -days 30
issue expired "$names" -startdate 20200101000000Z -enddate 20200131000000Z
issue wrongname "DNS:other.example" -days 30
new_key untrusted.key
openssl req -x509 -new -key untrusted.key -subj "/CN=localhost" -days 30 -out untrusted.pem \
  -addext "subjectAltName=$names"
