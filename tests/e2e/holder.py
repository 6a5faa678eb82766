"""A child that holds one of each thing a process can hold, for the tests of the details lists."""

# The child names itself (its first argument), opens and maps a file that it then removes, and
# holds a pipe, a TCP listener and a UDP socket on loopback; it prints what it holds as one JSON
# line ({path, fd, pipe: [read, write], tcp: [fd, port], udp: [fd, port]}) and sleeps.
HOLDER = """
import json, mmap, os, socket, sys, tempfile, time
open('/proc/self/comm', 'w').write(sys.argv[1])
fd, path = tempfile.mkstemp(prefix='hvheld')
os.ftruncate(fd, 65536)
mapped = mmap.mmap(fd, 65536)
mapped[:] = b'x' * 65536
os.unlink(path)
read_end, write_end = os.pipe()
tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
tcp.bind(('127.0.0.1', 0))
tcp.listen(4)
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind(('127.0.0.1', 0))
print(json.dumps({'path': path, 'fd': fd, 'pipe': [read_end, write_end],
                  'tcp': [tcp.fileno(), tcp.getsockname()[1]],
                  'udp': [udp.fileno(), udp.getsockname()[1]]}), flush=True)
time.sleep(600)
"""
