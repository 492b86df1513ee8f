/* Typedef names and enumeration constants in data: a byte type, an array of it, constants
   counting on from an explicit value, and sizeof of the names. */
typedef unsigned char byte;
typedef byte pair[2];
enum colour { red, green = 4, blue };
pair p = { green, blue };
byte b = 300;
int sizes[] = { sizeof(pair), sizeof(enum colour), blue, red };
