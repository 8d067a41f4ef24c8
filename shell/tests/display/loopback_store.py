# A store on loopback HTTPS for the reader's outside check: the pages of a
# folder, the sign-in and the account's book list of the store service, a
# search, and one book; every path asked for is noted in a file, and so is
# every client that refuses the certificate.
#   python3 loopback_store.py SITE CERT KEY PORT_FILE REQUESTS BOOK
import http.server
import os
import ssl
import sys
import urllib.parse

site, cert, key, port_file, requests, book = sys.argv[1:7]
USER, PASSWORD, TOKEN = 'ann&co', 'pw 1', 'tok-7'

BOOK_LIST = ('<?xml version="1.0"?><Books>'
             '<Item><Name>Seven Seas</Name><Author>Ann</Author><FileSize>120</FileSize>'
             '<PurchaseDate>2024-05-01</PurchaseDate><Genre>Travel</Genre><Price>4.99</Price></Item>'
             '<Item><Name>Two Towns</Name><Author>Bob</Author><FileSize>80</FileSize>'
             '<PurchaseDate>2024-06-02</PurchaseDate><Genre>Crime</Genre><Price>2.50</Price></Item>'
             '</Books>')
RESULTS = ('<?xml version="1.0"?><Results>'
           + ''.join('<Item><Rank>%d</Rank><Name>Found %d</Name><Author>Dickens</Author></Item>'
                     % (n, n) for n in range(1, 4))
           + '</Results>')


class Store(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=site, **kwargs)

    def log_message(self, *args):
        pass

    # The handshake runs here, on the request's thread: a client that
    # refuses the certificate is noted as "!handshake".
    def setup(self):
        try:
            self.request.do_handshake()
        except OSError:
            with open(requests, 'a') as log:
                log.write('!handshake\n')
            raise
        super().setup()

    def reply(self, body, kind):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(200)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        with open(requests, 'a') as log:
            log.write(self.path + '\n')
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)

        def value(name):
            return query.get(name, [''])[0]
        if url.path == '/webservices/users/logon.asp':
            good = (len(query) == 3 and value('Username') == USER
                    and value('Password') == PASSWORD)
            self.reply('<?xml version="1.0"?><Logon><Token>%s</Token></Logon>' % TOKEN if good
                       else '<?xml version="1.0"?><R><Error/><Code>5</Code></R>', 'text/xml')
        elif url.path == '/webservices/users/getbooklist.asp':
            if value('Token') == TOKEN:
                self.reply(BOOK_LIST, 'text/xml')
            else:
                self.send_error(403)
        elif url.path == '/search.asp':
            self.reply(RESULTS, 'text/xml')
        elif url.path == '/files/novel.prc':
            with open(book, 'rb') as f:
                self.reply(f.read(), 'application/x-quillstone-ebook')
        else:
            super().do_GET()


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Store)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True,
                                    do_handshake_on_connect=False)
with open(port_file + '.new', 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + '.new', port_file)
server.serve_forever()
