/* What the library's modules share: the DOS calls and the stream table. */
#define F_READ 1
#define F_WRITE 2
#define F_BINARY 4
#define F_EOF 8
#define F_ERROR 16
#define F_PUSHED 32
#define STREAMS 20
extern int _fhandle[];
extern char _fpush[];
extern int errno;
int _nargs();
int _dos_read();
int _dos_write();
int _dos_open();
int _dos_create();
int _dos_close();
int _dos_seek();
void _dos_exit();
unsigned _stackptr();
int _format();
int _stream();
/* Modes of the low-level handles of io.h, kept in _hmode. */
#define H_BINARY 1
#define H_APPEND 2
#define H_EOF 4
#define HANDLES 20
extern char _hmode[];
int intdos();
extern int _carry;
extern unsigned _outcx;
extern unsigned _outdx;
extern unsigned _indi;
unsigned _umul();
int _scan();
/* The state that the modules of one service share, each kept in a data module of its own. */
extern int _key_scan;
extern unsigned _rand_low;
extern unsigned _rand_high;
extern char *_fmt_file;
extern char *_fmt_dest;
extern int _fmt_count;
int _fmt_put();
int _fmt_pad();
extern char *_scn_file;
extern unsigned char *_scn_src;
int _scn_get();
int _scn_unget();
int _scn_digit();
int _scn_inset();
/* Longs as two words in memory, low word first, for the modules written without long. */
unsigned _ldivw();
unsigned _lmuladd();
void _strtox();
int _call2();
char *ultoa();
