namespace corvane {}
