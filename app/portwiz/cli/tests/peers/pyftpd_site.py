#!/usr/bin/python3
# A real FTP server (Debian's pyftpdlib) with a small SITE handler that answers
# router CLI commands as "200- " lines and a final "200 " line. Like many FTP
# servers it answers a wrong password only after a pause (3 s).
# Usage: pyftpd_site.py ADDRESS PORT USER ROOT; the password comes from the
# environment variable PYFTPD_PASSWORD.
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class SiteHandler(FTPHandler):
    proto_cmds = dict(FTPHandler.proto_cmds)
    proto_cmds['SITE NAT'] = dict(perm=None, auth=True, arg=True, help='Syntax: SITE NAT <command>')

    def ftp_SITE_NAT(self, line):
        self.push('200- 1 6 192.0.2.10:80 template\r\n')
        self.respond('200 ' + line)


def main():
    address, port, user, root = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, os.environ['PYFTPD_PASSWORD'], root, perm='elr')
    SiteHandler.authorizer = authorizer
    SiteHandler.auth_failed_timeout = 3
    server = FTPServer((address, port), SiteHandler)
    print('listening', flush=True)
    server.serve_forever()


main()
