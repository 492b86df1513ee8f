/* A calculator for lines such as "12 * 7" or "100 / 8": a number, an operator (+ - * / %) and
   a number, read with sscanf. A line that is not of that form is shown with a "?". A line "q",
   an empty line or the end of the input ends it; the exit status is the number of bad lines. */
#include <stdio.h>

char line[80];

main()
{
	int a, b, n, result, errors;
	char op;
	char rest[2];
	errors = 0;
	while (fgets(line, sizeof(line), stdin)) {
		if (line[0] == 'q' || line[0] == '\n')
			break;
		n = sscanf(line, "%d %c %d %1s", &a, &op, &b, rest);
		if (n != 3) {
			printf("? %s", line);
			errors++;
			continue;
		}
		if ((op == '/' || op == '%') && b == 0) {
			printf("division by zero\n");
			errors++;
			continue;
		}
		if (op == '+')
			result = a + b;
		else if (op == '-')
			result = a - b;
		else if (op == '*')
			result = a * b;
		else if (op == '/')
			result = a / b;
		else if (op == '%')
			result = a % b;
		else {
			printf("unknown operator %c\n", op);
			errors++;
			continue;
		}
		printf("%d %c %d = %d\n", a, op, b, result);
	}
	return errors;
}
